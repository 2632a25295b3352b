// The record transfer driven by a scripted link and loader, on a clock that
// moves only when the transfer waits: late, lost and repeated answers,
// faults to old copies, cuts, silent links and outages, before and after the
// end-of-file record. Whatever the link did, a transfer that succeeds leaves
// the loader holding every record of the file.
#include "record_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stdout_capture.h"

namespace {

constexpr unsigned char ACK = 0x06;

// The records of a small image: data records, then the end-of-file record.
std::vector<std::string> image(int data_records) {
  std::vector<std::string> lines;
  for (int i = 0; i < data_records; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, ":01%04X00%02X%02X", i, i & 0xFF,
                  (0x100 - ((1 + (i >> 8) + (i & 0xFF) + (i & 0xFF)) & 0xFF)) & 0xFF);
    lines.push_back(std::string(line) + "\r");
  }
  lines.push_back(":00000001FF\r");
  return lines;
}

class scripted_records final : public record_source {
 public:
  explicit scripted_records(const std::vector<std::string>& lines) : lines_(lines) {}
  next_record next(fw_record* out) override {
    if (at_ == lines_.size()) return next_record::end;
    const std::string& l = lines_[at_++];
    *out = {l.c_str(), l.size(), static_cast<unsigned long>(at_), l.rfind(":00000001", 0) == 0};
    return next_record::record;
  }

 private:
  const std::vector<std::string>& lines_;
  std::size_t at_ = 0;
};

// What the link does, on the transfer's clock (ms).
struct link_script {
  bool network = true;
  bool probe = true;                                // the server answers a probe (rfc2217)
  long one_way_ms = 50;                             // each way
  long answer_ms = 5;                               // the loader's own time for a line
  std::map<int, long> slow;                         // line received (from 1) -> its answer time
  std::map<int, unsigned char> replies;             // line received -> its reply (0: none)
  std::vector<std::pair<long, long>> lose_answers;  // answers due in [from, to) never arrive
  std::vector<long> cuts;                           // the connection closes at these times
  std::vector<long> silent_cuts;                    // the connection goes silent at these times
  long outage_ms = 0;                               // a reopen fails for this long after a loss
  bool start_after_end = false;                     // the loader starts the new firmware after EOF
  bool never_back = false;                          // no reopen ever succeeds
  long ctrl_c_at = -1;                              // the operator stops at this time
};

class scripted_link final : public record_link {
 public:
  explicit scripted_link(link_script s) : s_(std::move(s)) {}

  const char* name() const override { return "rfc2217://127.0.0.1:7001"; }
  bool network() const override { return s_.network; }
  long now_ms() override { return now_; }
  long answer_ms() override { return s_.network ? 2 * s_.one_way_ms : 0; }

  link_io send(const char* line, std::size_t len) override {
    if (stopped()) return link_io::interrupted;
    if (broken()) return link_io::lost;
    const long line_ms = static_cast<long>(len) / 2;  // about 19200 baud
    now_ += 1;
    if (silent()) return link_io::done;  // taken, and never passed on
    ++received_;
    const std::string text(line, len - 1);
    int reply = ACK;
    if (app_running_) reply = '?';  // the new firmware's console
    if (auto r = s_.replies.find(received_); r != s_.replies.end()) reply = r->second;
    long took = s_.answer_ms;
    if (auto t = s_.slow.find(received_); t != s_.slow.end()) took = t->second;
    // The loader answers the lines in the order they came.
    long due = now_ + s_.one_way_ms + line_ms + took + s_.one_way_ms;
    if (due <= last_due_) due = last_due_ + 1;
    last_due_ = due;
    if (reply == ACK && !app_running_) {
      kept.insert(text);
      if (text.rfind(":00000001", 0) == 0 && s_.start_after_end) app_running_ = true;
    }
    if (reply != 0) answers_.push_back({due, static_cast<unsigned char>(reply), session_});
    return link_io::done;
  }

  // The window grows by the link's answer time, as a network port's does.
  link_io await(int window_ms, unsigned char* byte) override {
    const long until = now_ + window_ms + answer_ms();
    while (!answers_.empty()) {
      const answer a = answers_.front();
      if (a.due > until) break;
      answers_.pop_front();
      if (a.session != session_ || lost(a.due)) continue;
      if (went_at(a.due)) break;
      now_ = a.due > now_ ? a.due : now_;
      *byte = a.byte;
      return link_io::done;
    }
    return wait_until(until);
  }

  link_io probe(long limit_ms) override {
    if (!s_.probe) return link_io::nothing;
    if (silent() || went_at(now_ + 2 * s_.one_way_ms) || lost(now_ + 2 * s_.one_way_ms))
      return wait_until(now_ + limit_ms);
    now_ += 2 * s_.one_way_ms;
    return link_io::done;
  }

  void drop(bool silent) override {
    drops.push_back(silent ? 's' : 'c');
    ++session_;
    answers_.clear();
    lost_at_ = now_;
    broken_ = silent_ = false;
  }
  link_io pause(long ms) override {
    if (s_.ctrl_c_at >= 0 && now_ + ms >= s_.ctrl_c_at) {
      now_ = s_.ctrl_c_at;
      return link_io::interrupted;
    }
    now_ += ms;
    return link_io::done;
  }
  link_io reopen() override {
    now_ += 2 * s_.one_way_ms;
    if (s_.never_back || now_ < lost_at_ + s_.outage_ms) return link_io::nothing;
    return link_io::done;
  }
  void progress(unsigned, unsigned) override {}

  std::set<std::string> kept;  // the records the loader acknowledged
  std::string drops;           // c: a cut, s: a silence, in order
  int received() const { return received_; }

 private:
  struct answer {
    long due;
    unsigned char byte;
    int session;
  };

  bool stopped() const { return s_.ctrl_c_at >= 0 && now_ >= s_.ctrl_c_at; }
  bool lost(long t) const {
    for (const auto& [from, to] : s_.lose_answers)
      if (t >= from && t < to) return true;
    return false;
  }
  // A cut or silence that begins by time t and after the session did.
  bool went_at(long t) {
    for (long c : s_.cuts)
      if (c > lost_at_ && c <= t) return true;
    for (long c : s_.silent_cuts)
      if (c > lost_at_ && c <= t) return true;
    return false;
  }
  bool broken() {
    for (long c : s_.cuts)
      if (c > lost_at_ && c <= now_) return true;
    return false;
  }
  bool silent() {
    for (long c : s_.silent_cuts)
      if (c > lost_at_ && c <= now_) return true;
    return false;
  }
  link_io wait_until(long t) {
    if (s_.ctrl_c_at >= 0 && t >= s_.ctrl_c_at) {
      now_ = s_.ctrl_c_at;
      return link_io::interrupted;
    }
    for (long c : s_.cuts)
      if (c > lost_at_ && c <= t) {
        now_ = c > now_ ? c : now_;
        return link_io::lost;
      }
    now_ = t;
    return link_io::nothing;
  }

  link_script s_;
  long now_ = 0;
  long lost_at_ = -1;
  long last_due_ = 0;
  int session_ = 0;
  int received_ = 0;
  bool app_running_ = false;
  bool broken_ = false, silent_ = false;
  std::deque<answer> answers_;
};

struct outcome {
  transfer_end end;
  transfer_report report;
  std::string out;
  std::set<std::string> kept;
  std::string drops;
  long took_ms;
};

outcome run(const link_script& script, int data_records = 20, long budget_ms = 300000) {
  const std::vector<std::string> lines = image(data_records);
  scripted_records records(lines);
  scripted_link link(script);
  transfer_limits limits;
  limits.reconnect_budget_ms = budget_ms;
  outcome o{};
  o.out = captured([&] {
    o.end = transfer_records(link, records, static_cast<unsigned>(lines.size()), limits, &o.report);
  });
  o.kept = link.kept;
  o.drops = link.drops;
  o.took_ms = link.now_ms();
  return o;
}

std::set<std::string> all_records(int data_records) {
  std::set<std::string> all;
  for (const std::string& l : image(data_records)) all.insert(l.substr(0, l.size() - 1));
  return all;
}

}  // namespace

// Every way the link can misbehave that the transfer must ride out: it
// ends done, the loader holds every record, and the drops are as expected.
TEST(RecordExchange, EveryLinkFaultItRidesOutLeavesTheWholeImage) {
  using set_up = void (*)(link_script&);
  const struct {
    const char* what;
    set_up link;
    const char* drops;  // nullptr: any
  } cases[] = {
      {"a clean network link", [](link_script&) {}, ""},
      {"a clean local port", [](link_script& s) { s.network = false, s.one_way_ms = 0; }, ""},
      // Answers later than the window: copies go out again, and their
      // answers, carried into the next records, settle nothing there.
      {"late answers",
       [](link_script& s) {
         s.slow = {{3, 400}, {8, 900}, {9, 900}};
       },
       ""},
      {"late answers on a link with nothing to probe",
       [](link_script& s) {
         s.probe = false, s.slow = {{3, 400}, {8, 900}};
       },
       ""},
      {"late answers on a local port",
       [](link_script& s) {
         s.network = false, s.one_way_ms = 0, s.slow = {{3, 150}};
       },
       ""},
      // A fault to the first copy of a record comes after its copy went out.
      {"a late fault to an older copy",
       [](link_script& s) {
         s.slow = {{4, 700}}, s.replies = {{4, 0x15}};
       },
       ""},
      // A record acknowledged by its first copy while its second still owes
      // an answer: that answer, come during the next record, is not the next
      // record's, so the next record's fault sends it again.
      {"a copy's late ACK, then the next record's fault, nothing to probe",
       [](link_script& s) {
         s.probe = false, s.slow = {{3, 400}, {4, 400}}, s.replies = {{5, 0x15}};
       },
       ""},
      {"an answer lost with no cut",
       [](link_script& s) {
         s.lose_answers = {{700, 760}};
       },
       ""},
      {"answers lost for 10 s",
       [](link_script& s) {
         s.lose_answers = {{1000, 11000}};
       },
       nullptr},
      {"a cut", [](link_script& s) { s.cuts = {1500}; }, "c"},
      {"three cuts",
       [](link_script& s) {
         s.cuts = {500, 1500, 2500};
       },
       "ccc"},
      {"a silent cut", [](link_script& s) { s.silent_cuts = {1500}; }, "s"},
      {"silent cuts on a link with nothing to probe",
       [](link_script& s) {
         s.probe = false, s.silent_cuts = {800, 5000};
       },
       "ss"},
      {"a one-minute outage", [](link_script& s) { s.silent_cuts = {1200}, s.outage_ms = 60000; },
       "s"},
      {"slow flash throughout", [](link_script& s) { s.answer_ms = 60; }, ""},
  };
  for (const auto& c : cases) {
    link_script script;
    c.link(script);
    const outcome o = run(script);
    EXPECT_EQ(o.end, transfer_end::done) << c.what << "\n" << o.out;
    EXPECT_EQ(o.kept, all_records(20)) << c.what;
    if (c.drops != nullptr) {
      EXPECT_EQ(o.drops, c.drops) << c.what << "\n" << o.out;
    }
    EXPECT_EQ(o.report.acked, 21u) << c.what;
  }
}

// A late fault answering an older copy whose newer copy is on its way is no
// error and prints nothing; the newer copy's ACK moves on.
TEST(RecordExchange, AFaultToAnOlderCopyCostsNothing) {
  link_script s;
  s.slow = {{4, 700}};
  s.replies = {{4, 0x15}};
  const outcome o = run(s);
  EXPECT_EQ(o.end, transfer_end::done);
  EXPECT_EQ(o.out.find("validation"), std::string::npos) << o.out;
  EXPECT_EQ(o.report.errors, 1) << o.out;  // the window that passed without it
}

// The silent link is found within its bound, the errors its windows cost
// are not the device's, and the transfer with three silent cuts costs
// little more than one without.
TEST(RecordExchange, ASilentLinkIsLostWithinItsBound) {
  link_script s;
  s.one_way_ms = 150;
  const outcome clean = run(s, 200);
  s.silent_cuts = {10000, 30000, 50000};
  const outcome cut = run(s, 200);
  ASSERT_EQ(cut.end, transfer_end::done) << cut.out;
  EXPECT_EQ(cut.drops, "sss");
  EXPECT_EQ(cut.report.errors, 0) << cut.out;
  EXPECT_LE(cut.took_ms, clean.took_ms * 5 / 4) << clean.took_ms;
  EXPECT_NE(cut.out.find("The link answered nothing for "), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("s at record "), std::string::npos) << cut.out;
  EXPECT_EQ(silent_bound_ms(300), 3000);
  EXPECT_EQ(silent_bound_ms(1000), 8000);
  EXPECT_EQ(silent_bound_ms(20000), 60000);
}

// The end-of-file record after a cut: a loader that acknowledged it into
// the lost connection and started the new firmware answers it with its
// console, or not at all; the transfer says the device may have finished.
// One still in its loader acknowledges it again.
TEST(RecordExchange, AfterACutTheEndOfFileRecordMayHaveFinished) {
  // 20 records of about 14 ms each: the end-of-file record goes out near
  // 20 x 122 ms; the cut comes while its answer is on its way.
  link_script s;
  s.start_after_end = true;
  const outcome first = run(s);
  ASSERT_EQ(first.end, transfer_end::done);
  const long end_sent = first.took_ms - 2 * s.one_way_ms - s.answer_ms;
  for (const bool silent : {false, true}) {
    link_script t = s;
    (silent ? t.silent_cuts : t.cuts) = {end_sent + 60};
    const outcome o = run(t);
    EXPECT_EQ(o.end, transfer_end::may_have_finished) << silent << "\n" << o.out;
    EXPECT_NE(o.out.find("it may have finished the update and started its new firmware.\n"
                         "Check with \"connect rfc2217://127.0.0.1:7001\""),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.kept, all_records(20));
    t.start_after_end = false;
    EXPECT_EQ(run(t).end, transfer_end::done) << silent;
  }
}

// The link that does not come back, one that comes and goes without a
// record getting through, and a Ctrl-C while waiting: each ends the
// transfer where it was, with the tries shown.
TEST(RecordExchange, WaitingForTheLinkHasABudgetAndAStop) {
  link_script gone;
  gone.cuts = {1000};
  gone.never_back = true;
  const outcome o = run(gone, 20, 60000);
  EXPECT_EQ(o.end, transfer_end::lost);
  EXPECT_NE(o.out.find("Reconnecting to rfc2217://127.0.0.1:7001 in 0.5 s (try 1, 0:00 of 1:00 "
                       "waited)...\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("in 8.0 s (try 6, 0:16 of 1:00 waited)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Error: rfc2217://127.0.0.1:7001 did not come back within 1:00"),
            std::string::npos)
      << o.out;
  EXPECT_LE(o.took_ms, 1000 + 60000 + 1000);

  // A link cut every 300 ms comes back each time and never gets a record
  // through in between.
  link_script flapping;
  for (long t = 1000; t < 400000; t += 300) flapping.cuts.push_back(t);
  flapping.one_way_ms = 200;
  const outcome f = run(flapping, 20, 30000);
  EXPECT_EQ(f.end, transfer_end::lost) << f.out;
  EXPECT_LT(f.took_ms, 80000);

  link_script stop = gone;
  stop.ctrl_c_at = 3000;
  const outcome s = run(stop);
  EXPECT_EQ(s.end, transfer_end::interrupted);
  EXPECT_EQ(s.took_ms, 3000);
}

// Faults from the loader on a local port keep their messages and budget.
TEST(RecordExchange, TheLoadersFaultsOnALocalPort) {
  link_script s;
  s.network = false;
  s.one_way_ms = 0;
  // Lines received: 2 is record 2, 5 and 6 are record 4.
  s.replies = {{2, 0x15}, {5, 0x12}, {6, 0}};
  const outcome o = run(s);
  EXPECT_EQ(o.end, transfer_end::done);
  EXPECT_EQ(o.report.errors, 3);
  EXPECT_NE(o.out.find("Error: Firmware updating error: validation on Line 2, resending.\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Error: Firmware updating error: timed out on Line 4, resending.\n"),
            std::string::npos)
      << o.out;
  s.replies = {{3, 0x18}};
  EXPECT_EQ(run(s).end, transfer_end::fatal);
  s.replies = {};
  for (int i = 1; i <= 10; ++i) s.replies[i] = 0x15;
  EXPECT_EQ(run(s).end, transfer_end::too_many_errors);
}
