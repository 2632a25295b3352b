// The record transfer of a firmware update, as a unit of its own: every
// record line out, each answered by one byte, over a link that may delay,
// lose or cut.
//
// The loader waits for the next record for as long as it takes and keeps
// what it acknowledged, so the transfer may wait for the link: on a network
// port a link that is cut, or that answers nothing at all (neither the
// device nor the server's probe) for a bound drawn from the answer time the
// link showed, is lost whether or not TCP saw it; a new connection is made,
// after growing pauses, within a budget of time without a record getting
// through, and the record whose answer did not come goes out again. A local
// port's device is never tried again: its loss stops the transfer.
//
// Replies are credited to the copies they answer (record_answers.h). A fault
// reply or a window with nothing resends the record and counts as an error,
// ten of which end the transfer; a fault reply to an older copy whose newer
// copy is on its way costs nothing. A local port moves on only once the
// copies of an acknowledged record have all been answered or a window passed
// in silence; a network port carries them across records.
//
// A resume goes on from a record an earlier run left off at, without the
// loader's greeting: until the loader answers, windows with nothing are no
// errors, and a few of them in a row (no_loader) or a byte the loader never
// sends (not_loader: the device runs its firmware again) end it.
//
// The end-of-file record is special after a cut: the loader may have
// received it, acknowledged it into the lost connection and started the new
// firmware, which will not acknowledge it again. If it is then answered by
// anything but an ACK, or not at all, the transfer ends as may_have_finished.
//
// Everything the transfer needs of the port and the file comes through
// record_link and record_source, so tests drive it with a scripted clock and
// scripted bytes.
//
//   link_io           how one operation on the link ended
//   record_link       the port: send, await a byte, probe, reconnect, pause
//   fw_record         one record line as it goes out (with its CR)
//   record_source     the next record of the file, or its end, or a change
//   transfer_end      how the transfer ended
//   transfer_limits   its error budget, windows and reconnect budget
//   transfer_report   how far it came
//   silent_bound_ms   how long a network link may answer nothing
//   transfer_records  the whole transfer
#pragma once

#include <cstddef>

enum class link_io {
  done,         // it happened (a byte came, the probe was answered, back again)
  nothing,      // the window ended with nothing; a reconnect try failed
  lost,         // the connection went (a network port may be tried again)
  interrupted,  // the operator stopped it
  failed,       // a write failed with the device still there (its message printed)
};

class record_link {
 public:
  virtual ~record_link() = default;
  virtual const char* name() const = 0;
  virtual bool network() const = 0;
  virtual long now_ms() = 0;
  // What the link adds to an answer, as followed through the session; 0
  // for a local port.
  virtual long answer_ms() = 0;
  virtual link_io send(const char* line, std::size_t len) = 0;
  virtual link_io await(int window_ms, unsigned char* byte) = 0;
  // A question to the far end of the link (done when answered); nothing at
  // once where there is none to ask.
  virtual link_io probe(long limit_ms) = 0;
  // The connection went, cut or silent: close it (silent: no loss was seen).
  virtual void drop(bool silent) = 0;
  virtual link_io pause(long ms) = 0;  // done, or interrupted
  virtual link_io reopen() = 0;        // done, nothing (failed), or interrupted
  virtual void progress(unsigned acked, unsigned total) = 0;
};

struct fw_record {
  const char* text;  // the line and its CR
  std::size_t len;   // with the CR
  unsigned long line_no;
  bool end_of_file;
  // Sent again only to set the loader's address before a resume: it is no
  // record of the count.
  bool context = false;
};

enum class next_record { record, end, changed };

class record_source {
 public:
  virtual ~record_source() = default;
  virtual next_record next(fw_record* out) = 0;
};

enum class transfer_end {
  done,
  changed,          // the file changed since its check
  too_many_errors,  // MAX errors
  fatal,            // the loader replied FW_FATAL
  buffer_full,      // the loader replied FW_BUFFER_FULL
  write_failed,     // a record could not be written (device still there)
  lost,             // the link went and did not come back within the budget
  interrupted,      // the operator stopped it
  may_have_finished,
  no_loader,   // resuming: nothing answered the first record
  not_loader,  // resuming: something other than the loader answered it
};

// How long a transfer waits for a lost network link to come back, by default.
constexpr long FW_RECONNECT_BUDGET_MS = 5L * 60 * 1000;

struct transfer_limits {
  int max_errors = 10;
  int reply_window_ms = 100;
  long reconnect_budget_ms = FW_RECONNECT_BUDGET_MS;
  long char_us = 521;  // one character on the device's line (19200 baud)
  // A resume: the records before first_record were acknowledged in an
  // earlier run, and the first answer must show the loader still waiting.
  unsigned first_record = 1;
  bool resume = false;
  int resume_silent_windows = 5;
};

struct transfer_report {
  unsigned acked = 0;         // records acknowledged
  unsigned long line_no = 0;  // the line of the record being sent
  int errors = 0;
  int reconnects = 0;
  int silent_losses = 0;
  unsigned char foreign = 0;  // not_loader: the byte that answered
};

long silent_bound_ms(long answer_ms);

transfer_end transfer_records(record_link& link, record_source& source, unsigned total,
                              const transfer_limits& limits, transfer_report* report);
