#include "record_exchange.h"

#include <cstdio>

#include "device_protocol.h"
#include "reconnect.h"
#include "record_answers.h"

namespace {

// A network link that answers nothing for this many of its answer times
// (and never less than the floor) is lost.
constexpr long SILENT_ANSWERS = 8;
constexpr long SILENT_FLOOR_MS = 3000;
constexpr long SILENT_CEILING_MS = 60000;
constexpr long PROBE_FLOOR_MS = 500;

// A reply other than ACK to a record line: its message and whether the line
// goes out again.
struct fault_reply {
  unsigned char byte;
  const char* what;
  transfer_end abort;  // done: resend the line
};

constexpr fault_reply fault_replies[] = {
    {0x00, "timed out", transfer_end::done},  // no reply in time
    {FW_NO_START, "didn't get start character", transfer_end::done},
    {FW_BAD_SUM, "bad record checksum", transfer_end::done},
    {FW_NAK, "validation", transfer_end::done},
    {FW_BUFFER_FULL, "buffer full", transfer_end::buffer_full},
    {FW_FATAL, "fatal", transfer_end::fatal},
};

// Prints what the reply means; done when the line is to be sent again.
transfer_end report_fault(unsigned char reply, unsigned long line_no) {
  for (const fault_reply& f : fault_replies) {
    if (f.byte != reply) continue;
    std::printf("\n\a\aError: Firmware updating error: %s on Line %lu%s\n", f.what, line_no,
                f.abort == transfer_end::done ? ", resending." : "- aborting!");
    return f.abort;
  }
  std::printf("\n\a\aError: Firmware updating error: unknown (0x%02x) on Line %lu, resending.\n",
              reply, line_no);
  return transfer_end::done;
}

class transfer {
 public:
  transfer(record_link& link, record_source& source, unsigned total, const transfer_limits& limits,
           transfer_report& report)
      : link_(link), source_(source), total_(total), limits_(limits), report_(report) {}

  transfer_end run() {
    last_heard_ = link_.now_ms();
    fw_record rec{};
    for (;;) {
      const next_record n = source_.next(&rec);
      if (n == next_record::end) break;
      // No more records than the check counted: the file may change.
      if (n == next_record::changed || report_.acked == total_) return transfer_end::changed;
      report_.line_no = rec.line_no;
      const transfer_end e = send_record(rec);
      if (e != transfer_end::done) return e;
    }
    return report_.acked == total_ ? transfer_end::done : transfer_end::changed;
  }

 private:
  long line_ms(const fw_record& rec) const {
    return (static_cast<long>(rec.len) * limits_.char_us + 999) / 1000;
  }

  long silent_for() { return link_.now_ms() - last_heard_; }

  // A window without the answer on a network port: ask the server, which
  // answers behind whatever it had from the device, then give the device
  // its window and the record's time on its line. Copies of records already
  // acknowledged whose answers are overdue by then are forgotten.
  link_io await_after_probe(const fw_record& rec, unsigned char* byte) {
    const long asked_at = link_.now_ms();
    long limit = silent_bound_ms(link_.answer_ms()) - silent_for();
    if (limit < PROBE_FLOOR_MS) limit = PROBE_FLOOR_MS;
    const link_io probed = link_.probe(limit);
    if (probed == link_io::lost || probed == link_io::interrupted) return probed;
    if (probed == link_io::done) {
      last_heard_ = link_.now_ms();
      errors_since_heard_ = 0;
    }
    const int window = limits_.reply_window_ms + static_cast<int>(line_ms(rec));
    const link_io again = link_.await(window, byte);
    if (again != link_io::nothing) return again;
    // The server had passed on all it had when it answered, and the device
    // had its window and the slowest answer it ever gave; with no one to
    // ask, two of the link's answer times and two windows stand in.
    const long slowest = answers_.most_answer_ms();
    answers_.forget_acked_sent_before(
        probed == link_io::done ? asked_at - slowest
                                : link_.now_ms() - slowest - 2 * link_.answer_ms() - 2 * window);
    return again;
  }

  // The link went (cut, or silent for its bound): a new connection, or the
  // transfer ends.
  transfer_end come_back(bool silent) {
    // Time-outs of a link that was going are no faults of the device's.
    report_.errors -= errors_since_heard_;
    errors_since_heard_ = 0;
    if (silent) {
      const long quiet = silent_for();
      std::printf("\nThe link answered nothing for %ld.%ld s %s: it is taken as lost.\n",
                  quiet / 1000, quiet % 1000 / 100, where_);
      ++report_.silent_losses;
    } else {
      std::printf("\nThe connection was cut %s.\n", where_);
    }
    std::fflush(stdout);
    link_.drop(silent);
    answers_.forget();
    const link_io back = wait_for_link(link_, outage_, limits_.reconnect_budget_ms);
    if (back == link_io::interrupted) return transfer_end::interrupted;
    if (back != link_io::done) return transfer_end::lost;
    ++report_.reconnects;
    last_heard_ = link_.now_ms();
    return transfer_end::done;
  }

  transfer_end may_have_finished() {
    std::printf(
        "\nThe %s did not acknowledge the end-of-file record again after the link came back:\n"
        "it may have finished the update and started its new firmware.\n"
        "Check with \"connect %s\": if it answers with its version, the update took; if not,\n"
        "power-cycle it and run the firmware update again.\n",
        DEV_PRODUCT, link_.name());
    return transfer_end::may_have_finished;
  }

  // An error: false when the budget is spent (the transfer ends).
  bool count_error() {
    ++errors_since_heard_;
    if (++report_.errors < limits_.max_errors) return true;
    std::printf("\n\a\aError: maximum Firmware updating errors (%d) encountered- aborting!\n",
                limits_.max_errors);
    return false;
  }

  transfer_end send_record(const fw_record& rec) {
    const unsigned number = report_.acked + 1;
    std::snprintf(where_, sizeof where_, "at record %u of %u (line %lu)", number, total_,
                  rec.line_no);
    bool send_now = true;
    bool sent_once = false;
    bool end_cut = false;  // the end-of-file record went out and a cut took its answer
    for (;;) {
      if (send_now) {
        const link_io sent = link_.send(rec.text, rec.len);
        if (sent == link_io::interrupted) return transfer_end::interrupted;
        if (sent == link_io::failed) return transfer_end::write_failed;
        if (sent == link_io::lost) {
          if (!link_.network()) return transfer_end::lost;
          end_cut = end_cut || (rec.end_of_file && sent_once);
          const transfer_end back = come_back(false);
          if (back != transfer_end::done) return back;
          continue;
        }
        answers_.sent(number, link_.now_ms(), line_ms(rec));
        send_now = false;
        sent_once = true;
      }
      unsigned char byte = 0;
      link_io got = link_.await(limits_.reply_window_ms, &byte);
      if (got == link_io::nothing && link_.network()) got = await_after_probe(rec, &byte);
      if (got == link_io::interrupted) return transfer_end::interrupted;
      const bool silent = got == link_io::nothing && link_.network() &&
                          silent_for() >= silent_bound_ms(link_.answer_ms());
      if (got == link_io::lost || silent) {
        if (!link_.network()) return transfer_end::lost;
        end_cut = end_cut || rec.end_of_file;
        const transfer_end back = come_back(silent);
        if (back != transfer_end::done) return back;
        send_now = true;
        continue;
      }
      unsigned char reply = 0;  // a window with nothing: "timed out"
      if (got == link_io::done) {
        last_heard_ = link_.now_ms();
        errors_since_heard_ = 0;
        const answer_verdict v = answers_.reply(byte, FW_ACK, link_.now_ms());
        if (v == answer_verdict::acked) {
          ++report_.acked;
          outage_.since_ms = -1;
          link_.progress(report_.acked, total_);
          // A local port moves on once the copies' answers are in.
          if (link_.network() || answers_.owed() == 0) return transfer_end::done;
          continue;
        }
        if (v != answer_verdict::fault_resend) {
          if (answers_.acked(number) && answers_.owed() == 0) return transfer_end::done;
          continue;
        }
        reply = byte;
      } else if (answers_.acked(number)) {
        answers_.forget();  // the copies' answers were lost
        return transfer_end::done;
      }
      if (end_cut) return may_have_finished();
      if (!count_error()) return transfer_end::too_many_errors;
      const transfer_end abort = report_fault(reply, rec.line_no);
      if (abort != transfer_end::done) return abort;
      send_now = true;
    }
  }

  record_link& link_;
  record_source& source_;
  const unsigned total_;
  const transfer_limits& limits_;
  transfer_report& report_;
  record_answers answers_;
  link_outage outage_;
  long last_heard_ = 0;  // the last byte from the device or answer from the server
  int errors_since_heard_ = 0;
  char where_[96] = "";
};

}  // namespace

long silent_bound_ms(long answer_ms) {
  const long bound = SILENT_ANSWERS * (answer_ms > 0 ? answer_ms : 0);
  if (bound < SILENT_FLOOR_MS) return SILENT_FLOOR_MS;
  return bound > SILENT_CEILING_MS ? SILENT_CEILING_MS : bound;
}

transfer_end transfer_records(record_link& link, record_source& source, unsigned total,
                              const transfer_limits& limits, transfer_report* report) {
  transfer_report scratch;
  transfer_report& r = report != nullptr ? *report : scratch;
  r = {};
  return transfer(link, source, total, limits, r).run();
}
