// The firmware update: reset the device into its loader and send the file's
// record lines one at a time, each answered by one reply byte.
//
// The link runs at 19200 baud throughout. Every wait on the device is a
// bounded read; the longest are the 20-second windows for the loader's
// prompt and for the sync acknowledgement. A read that loses the device ends
// the update at once (FW_STOPPED): before the reset with nothing more
// printed, after it with what the operator must do next. The records go out
// through the record exchange (record_exchange.h), which rides out a network
// link's cuts and silences.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "connection_link.h"
#include "device_protocol.h"
#include "file_records.h"
#include "firmware.h"
#include "hex_line.h"
#include "input_file.h"
#include "journal.h"
#include "link_estimate.h"
#include "operator_line.h"
#include "record_exchange.h"
#include "resume_offer.h"
#include "serial_port.h"
#include "stop_guidance.h"

namespace {

constexpr long FW_BAUD = FW_LOADER_RATE;
constexpr int MAX_FW_ERRORS = 10;
constexpr int WARN_MINUTES = 5;

constexpr int REPLY_WINDOW = 20;  // bytes a two-part read can fill
constexpr long DRAIN_LIMIT_MS = 2000;

// Read windows in milliseconds: the first byte, then the rest behind it.
constexpr int DRAIN_READ_MS = 100;
constexpr int RESET_ECHO_MS = 50;
constexpr int LOADER_WAIT_MS = 20000;  // the prompt after the reset, the sync's ACK
constexpr int PROMPT_REST_MS = 100;
constexpr int SYNC_REST_MS = 30;
constexpr int IDENT_WAIT_MS = 5000;
constexpr int IDENT_REST_MS = 200;
constexpr int RECORD_REPLY_MS = 100;
constexpr int ESTIMATE_PROBES = 5;
constexpr int ESTIMATE_PROBE_MS = 5000;  // a network link that stalls longer counts as silent

// The port from its first open to the end of the update. Ending the session
// closes the port and tells the operator; a failed re-open after the reset
// leaves nothing to close and nothing to tell, and a lost device nothing to
// tell either.
class port_session {
 public:
  explicit port_session(connection& c) : c_(c) {}
  port_session(const port_session&) = delete;
  port_session& operator=(const port_session&) = delete;
  ~port_session() {
    if (!open_) return;
    close_port(c_);
    if (!link_stopped(c_)) std::printf("Disconnected\n");
  }
  void opened() { open_ = true; }
  void closed() { open_ = false; }

 private:
  connection& c_;
  bool open_ = false;
};

struct two_part {
  int first;
  int second;
};

// One byte into rx[0], then up to 19 more behind it.
two_part read_two_part(connection& c, int first_timeout, int second_timeout) {
  const int first = read_port(c, c.port_name, c.rx, 1, first_timeout);
  if (link_stopped(c)) return {first, 0};
  const int second = read_port(c, c.port_name, c.rx + 1, REPLY_WINDOW - 1, second_timeout);
  return {first, second};
}

void print_read_counts(two_part r) {
  std::printf("\nRead #1 got %d char%s\n", r.first, r.first == 1 ? "" : "s");
  std::printf("Read #2 got %d char%s:\n", r.second, r.second == 1 ? "" : "s");
}

bool window_holds(const connection& c, unsigned char byte, int count) {
  return std::memchr(c.rx, byte, static_cast<std::size_t>(count)) != nullptr;
}

// The whole reply window, printable bytes as themselves.
void dump_reply_window(const connection& c) {
  for (int i = 0; i < REPLY_WINDOW; ++i) {
    const unsigned char b = c.rx[i];
    if (b >= 0x20 && b <= 0x7E)
      std::printf("%c ", b);
    else
      std::printf("[%02x] ", b);
  }
  std::printf("\n");
}

bool send(connection& c, const void* buf, int len) {
  return write_port(c, c.port_name, buf, len) > 0;
}

// Drops whatever the device is still sending, then the input queue; the
// prompt check then reports what a device that never pauses sends.
void drain(connection& c) {
  drain_port(c, c.rx, static_cast<int>(sizeof c.rx), DRAIN_READ_MS, DRAIN_LIMIT_MS);
}

// The operator's Enter. A line longer than the buffer is consumed whole so
// its tail is not read later as a command.
// A Ctrl-C meanwhile stops the update there: false, the link marked.
bool wait_for_enter(connection& c) {
  char line[1024];
  return read_operator_line(c, line, sizeof line) != operator_line::stopped;
}

// On a network port: a few probes of the server, the round trip they found
// and what the whole update takes at it. A port with nothing to probe (raw
// TCP) says nothing.
void tell_link_estimate(connection& c, std::FILE* fp) {
  link_sample sample;
  for (int i = 0; i < ESTIMATE_PROBES; ++i) {
    const long rtt = probe_port(c, ESTIMATE_PROBE_MS);
    if (link_stopped(c)) return;
    if (rtt >= 0) sample.add(rtt);
  }
  if (sample.probes == 0) return;
  const long minutes = static_cast<long>(
      (update_estimate_ms(count_records(fp), sample.mean_ms, FW_BAUD) + 59999) / 60000);
  std::printf("Round trip to the server: %ld ms (%ld to %ld ms over %d probes)\n", sample.mean_ms,
              sample.least_ms, sample.most_ms, sample.probes);
  std::printf("At this round trip the update takes about %ld min.\n", minutes);
}

void print_warning() {
  std::printf(
      "\n\a\aWARNING! The Zentrovane Firmware is about to be updated!\n"
      "This will take less than %d minutes.\n"
      "Do NOT interrupt the process once started!\n"
      "If power is interrupted during this process you may not be able\n"
      "to communicate with the Zentrovane due to firmware corruption.\n"
      "If this happens correct the power problem and restart this entire process.\n"
      "\n"
      "Type the Enter key when you are ready to continue...",
      WARN_MINUTES);
}

// A fingerprint of the file's whole contents (FNV-1a over its bytes, then
// its length), to see whether it changed since it was checked.
std::uint64_t file_fingerprint(std::FILE* fp) {
  std::rewind(fp);
  std::uint64_t hash = 0xcbf29ce484222325u;
  std::uint64_t length = 0;
  for (int c; (c = getc(fp)) != EOF; ++length)
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  hash = (hash ^ length) * 0x100000001b3u;
  return std::ferror(fp) ? ~hash : hash;
}

constexpr const char* BEFORE_RECORDS = "before the first record";

fw_result stop_before_records(connection& c) { return stop_in_loader(c, BEFORE_RECORDS); }

// One exchange of the loader's greeting: the bytes out, then an ACK somewhere
// in the reply window; the messages and results of each way it can fail.
struct greeting {
  const void* bytes;
  int len;
  int wait_ms, rest_ms;
  const char* write_error;
  const char* no_ack;
  fw_result write_failed, not_acked;
};

fw_result greet(connection& c, const greeting& g) {
  if (!send(c, g.bytes, g.len)) {
    if (link_interrupted(c)) return stop_before_records(c);
    std::printf("%s", g.write_error);
    return write_failed_in_loader(c, BEFORE_RECORDS, g.write_failed);
  }
  std::memset(c.rx, 0, REPLY_WINDOW);
  const two_part reply = read_two_part(c, g.wait_ms, g.rest_ms);
  if (link_stopped(c)) return stop_before_records(c);
  if (!window_holds(c, FW_ACK, REPLY_WINDOW)) {
    std::printf("%s", g.no_ack);
    print_read_counts(reply);
    dump_reply_window(c);
    return g.not_acked;
  }
  return FW_OK;
}

// No prompt: the counts of the reads and the bytes they brought.
fw_result report_no_prompt(two_part counts, const unsigned char* got, int shown) {
  std::printf("\n\a\aError: did not receive the %s Firmware prompt!\n", DEV_PRODUCT);
  print_read_counts(counts);
  for (int i = 0; i < shown; ++i) std::printf("0x%02x ", got[i]);
  std::printf("\n");
  return FW_NO_PROMPT;
}

// The loader's prompt in the two reads after the reset. Only the bytes that
// came count: when the first read got nothing, the second one's bytes stand
// from position 1 on, not from 0.
fw_result await_prompt(connection& c) {
  const two_part prompt = read_two_part(c, LOADER_WAIT_MS, PROMPT_REST_MS);
  if (link_stopped(c)) return stop_before_records(c);
  const unsigned char* got = c.rx + (prompt.first == 0 ? 1 : 0);
  const int got_count = prompt.first + prompt.second;
  if (std::memchr(got, FW_ENQ, static_cast<std::size_t>(got_count)) != nullptr) return FW_OK;
  return report_no_prompt(prompt, got, got_count);
}

// On a network port the reset's echo, the console's last words and the
// prompt come in any pieces after any delay: every byte is looked at until
// the prompt, within the loader's window.
fw_result await_prompt_on_network(connection& c) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOADER_WAIT_MS);
  int count = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          give_up - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    unsigned char byte = 0;
    const int got = read_port(c, c.port_name, &byte, 1, static_cast<int>(left));
    if (link_stopped(c)) return stop_before_records(c);
    if (got != 1) break;
    if (byte == FW_ENQ) return FW_OK;
    if (count < REPLY_WINDOW) c.rx[count] = byte;
    ++count;
  }
  return report_no_prompt({count, 0}, c.rx, count < REPLY_WINDOW ? count : REPLY_WINDOW);
}

// Reset, prompt, sync and identification: FW_OK when the loader is ready
// for records. The port is open on entry and on return, except after a
// failed re-open, which leaves it closed. The operator may take any time over
// the Enter: a file changed meanwhile is refused before the device is reset.
fw_result start_loader(connection& c, port_session& session, std::FILE* fp, std::uint64_t checked) {
  const unsigned char interrupt[] = {DEV_INTERRUPT, '\n'};
  if (!send(c, interrupt, sizeof interrupt)) {
    if (link_interrupted(c)) return FW_STOPPED;
    std::printf("\n\a\aError: wrote interrupt character, got error on port %s\n", c.port_name);
    return FW_WRITE_FAILED;
  }
  drain(c);
  if (link_stopped(c)) return FW_STOPPED;
  if (on_network_port(c)) {
    tell_link_estimate(c, fp);
    if (link_stopped(c)) return FW_STOPPED;
  }
  print_warning();
  if (!wait_for_enter(c)) return FW_STOPPED;
  if (file_fingerprint(fp) != checked) {
    report_changed_file();
    return FW_FILE_CHANGED;
  }

  std::memset(c.rx, 0, REPLY_WINDOW);
  if (!send(c, "reset\n", 6)) {
    if (link_interrupted(c)) return FW_STOPPED;
    std::printf("\n\a\aError: wrote reset command, got error on port %s\n", c.port_name);
    return FW_WRITE_FAILED;
  }
  // A network port keeps whatever comes from here on: its purge cannot tell
  // the echo from the loader's prompt, however late either comes.
  const bool network = on_network_port(c);
  if (!network) {
    unsigned char scratch[32];
    read_port(c, c.port_name, scratch, sizeof scratch, RESET_ECHO_MS);
    if (link_stopped(c)) return stop_before_records(c);
  }

  // The device restarts into its loader; start afresh on the port.
  if (reopen_port(c, FW_BAUD, true) != PORT_OK) {
    session.closed();
    std::printf("\a\aError: could not open COM port %s\n", c.port_name);
    return FW_OPEN_FAILED;
  }

  const fw_result prompted = network ? await_prompt_on_network(c) : await_prompt(c);
  if (prompted != FW_OK) return prompted;

  char write_error[sizeof c.port_name + 96], no_ack[96];
  std::snprintf(write_error, sizeof write_error,
                "\n\a\aError: wrote FIRMSYNC sync character, got error on port %s\n", c.port_name);
  std::snprintf(no_ack, sizeof no_ack, "\n\a\aError: did not synchronize with the %s!\n",
                DEV_PRODUCT);
  const fw_result synced = greet(c, {&FW_SYN, 1, LOADER_WAIT_MS, SYNC_REST_MS, write_error, no_ack,
                                     FW_WRITE_FAILED, FW_NO_SYNC});
  if (synced != FW_OK) return synced;
  std::printf("\a\nConnected at %ld\n", FW_BAUD);

  char ident[16];
  const int ident_len = std::snprintf(ident, sizeof ident, "%s%s", FW_IDENT, FW_IDENT_VERSION);
  std::snprintf(write_error, sizeof write_error,
                "\n\a\aError: wrote %s identifier, got error on port %s\n", ident, c.port_name);
  std::snprintf(no_ack, sizeof no_ack,
                "\n\a\aError: did not receive %s identifier acknowledgement!\n", FW_IDENT);
  return greet(c, {ident, ident_len, IDENT_WAIT_MS, IDENT_REST_MS, write_error, no_ack,
                   FW_IDENT_WRITE_FAILED, FW_NO_IDENT_ACK});
}

// Sends every record line from first on with a CR, each answered by one
// byte (record_exchange.h), and tells what the device holds when it stops.
fw_result send_records(connection& c, std::FILE* fp, unsigned total, const fw_options& options,
                       journal_keeper& journal, unsigned first = 1) {
  connection_link link(c, journal);
  file_records records(fp, first);
  transfer_limits limits;
  limits.max_errors = MAX_FW_ERRORS;
  limits.reply_window_ms = RECORD_REPLY_MS;
  limits.reconnect_budget_ms = options.reconnect_budget_ms;
  limits.char_us = CHAR_BIT_MS * 1000 / FW_BAUD;
  limits.first_record = first;
  limits.resume = first > 1;
  journal.reached(first);
  transfer_report report;
  const transfer_end end = transfer_records(link, records, total, limits, &report);
  char where[80];
  std::snprintf(where, sizeof where, "at record %u of %u (line %lu)", report.acked + 1, total,
                report.line_no);
  if (end != transfer_end::done) journal.reached(report.acked + 1, true);
  const unsigned resume_at = journal.written() ? report.acked + 1 : 0;
  switch (end) {
    case transfer_end::done:
      journal.finished();
      std::printf("\n");
      return FW_OK;
    case transfer_end::changed: report_changed_file(); return FW_FILE_CHANGED;
    case transfer_end::may_have_finished: return FW_MAY_HAVE_FINISHED;
    case transfer_end::lost:
      if (link.network()) link.gave_up();
      return stop_in_loader(c, where, link.network(), resume_at);
    case transfer_end::interrupted: return stop_in_loader(c, where, link.network(), resume_at);
    case transfer_end::write_failed:
      return write_failed_in_loader(c, where, FW_RECORD_WRITE_FAILED, resume_at);
    case transfer_end::too_many_errors:
      tell_no_complete_firmware(where, resume_at);
      return FW_TOO_MANY_ERRORS;
    case transfer_end::fatal: tell_no_complete_firmware(where, resume_at); return FW_FATAL_ABORT;
    case transfer_end::buffer_full:
      tell_no_complete_firmware(where, resume_at);
      return FW_BUFFER_FULL_ABORT;
    case transfer_end::no_loader:
      std::printf(
          "\nNothing answered record %u: the %s's loader is not waiting for it (was the device\n"
          "power-cycled?).\n",
          report.acked + 1, DEV_PRODUCT);
      return FW_NO_LOADER;
    case transfer_end::not_loader:
      std::printf(
          "\nThe %s answered record %u with 0x%02x, which its loader never sends: it was "
          "probably\npower-cycled and runs its firmware again.\n",
          DEV_PRODUCT, report.acked + 1, report.foreign);
      return FW_NOT_LOADER;
  }
  return FW_OK;
}

}  // namespace

fw_result firmware(connection& c, int com_port, const char* filename) {
  return firmware_at(c, com_name(com_port).text, filename);
}

fw_result firmware_at(connection& c, const char* port, const char* filename,
                      const fw_options& options) {
  if (filename == nullptr) {
    std::printf("firmware: Error: param filename is invalid\n");
    return FW_NO_FILE_NAME;
  }
  // A regular file only: the records are read twice, and a pipe or a device
  // could neither be read again nor be relied on to end.
  file_ptr fp(open_input_file(filename));
  if (!fp) {
    std::printf("\a\aError: cannot open %s\n", filename);
    return FW_CANNOT_OPEN_FILE;
  }
  const int total = inhexverify(fp.get());
  if (total < 1) {
    std::printf("\a\aError: Firmware file has some kind of error!\n");
    return FW_BAD_FILE;
  }
  const std::uint64_t checked = file_fingerprint(fp.get());
  const std::string hash = fingerprint_text(checked);
  const unsigned records = static_cast<unsigned>(total);

  unsigned resume_at = 0;
  journal_keeper journal;
  if (options.journal && port != nullptr) {
    bool stopped = false;
    resume_at = offer_resume(c, port, hash, records, &stopped);
    if (stopped) return FW_STOPPED;
    journal = journal_keeper(port, filename, hash, records);
  }

  if (open_port_named(c, port, FW_BAUD) != PORT_OK) {
    if (link_stopped(c)) return FW_STOPPED;
    std::printf("\a\aError: could not open COM port %s\n", c.port_name);
    return FW_OPEN_FAILED;
  }
  port_session session(c);
  session.opened();

  if (resume_at != 0) {
    std::printf("Resuming at record %u of %u\n\n", resume_at, records);
    // The loader may still be answering the last line the stopped run sent:
    // that answer, taken for the first record's, would put every answer
    // after it one record late, the last one on a record never received.
    drain(c);
    if (link_stopped(c)) return FW_STOPPED;
    const fw_result resumed = send_records(c, fp.get(), records, options, journal, resume_at);
    if (resumed != FW_NO_LOADER && resumed != FW_NOT_LOADER) return resumed;
    bool stopped = false;
    if (!ask_yes(c, "Run the whole update instead (y), or stop (n)? [y]: ", &stopped) || stopped)
      return stopped ? FW_STOPPED : resumed;
  }
  const fw_result ready = start_loader(c, session, fp.get(), checked);
  if (ready != FW_OK) return ready;
  std::printf("\n\n");
  return send_records(c, fp.get(), records, options, journal);
}
