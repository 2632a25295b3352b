// Matching replies to the copies they answer: each case is a run of events
// (sN: a copy of record N sent, a/n: an ACK or a fault came, f: nothing in
// flight any more, +T: T ms pass) and what each reply must lead to.
#include "record_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr unsigned char ACK = 0x06, NAK = 0x15;

// The verdicts as letters: A acked, R resend, P fault with a newer copy on
// its way, C a copy's answer, S stray.
std::string play(const std::string& events, record_answers& r) {
  std::string out;
  long now = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const char e = events[i];
    if (e == 's') {
      r.sent(static_cast<unsigned>(events[++i] - '0'), now);
    } else if (e == '+') {
      std::size_t used = 0;
      now += std::stol(events.substr(i + 1), &used);
      i += used;
    } else if (e == 'f') {
      r.forget();
    } else if (e == 'a' || e == 'n') {
      const answer_verdict v = r.reply(e == 'a' ? ACK : NAK, ACK, now);
      out += v == answer_verdict::acked           ? 'A'
             : v == answer_verdict::fault_resend  ? 'R'
             : v == answer_verdict::fault_pending ? 'P'
             : v == answer_verdict::copy_answered ? 'C'
                                                  : 'S';
    }
  }
  return out;
}

}  // namespace

TEST(RecordAnswers, EachReplyAnswersTheOldestCopyStillOwedAcrossRecords) {
  const struct {
    const char* what;
    const char* events;
    const char* verdicts;
    int owed;
  } cases[] = {
      {"answered at once", "s1+10a", "A", 0},
      {"a fault, then the copy's ACK", "s1+10ns1+10a", "RA", 0},
      // The first answer is late: it answers the first copy, and the second
      // copy's ACK, come while the next record is out, is that copy's.
      {"late ACK, the copy's comes during the next record", "s1+150s1+10a+1s2+40a+40a", "ACA", 0},
      // A fault to the copy still owed is no fault of the next record's.
      {"the copy's fault during the next record", "s1+150s1+10as2+40n+40a", "ACA", 0},
      // A late fault to the first copy while the second is on its way sends
      // nothing more: the second's answer decides.
      {"late fault, copy pending", "s1+150s1+10n+10a", "PA", 0},
      {"late fault, then the copy's fault", "s1+150s1+10n+10n", "PR", 0},
      {"two copies owed past the ACK", "s1+100s1+100s1+10a+1s2+1a+1a+40a", "ACCA", 0},
      {"a cut loses what was in flight", "s1+150fs1+10a", "A", 0},
      {"the copy's answer never came", "s1+150s1+10a", "A", 1},
  };
  for (const auto& c : cases) {
    record_answers r;
    EXPECT_EQ(play(c.events, r), c.verdicts) << c.what;
    EXPECT_EQ(r.owed(), c.owed) << c.what;
  }
}

// Once an answer to a record sent once has shown what an answer takes, one
// that comes sooner than that after the only copy owed went out belongs to
// a copy already forgotten: it is dropped, and the copy's own answer counts.
TEST(RecordAnswers, AnAnswerTooSoonForTheNewestCopyIsAnOlderOnes) {
  const struct {
    const char* what;
    const char* events;
    const char* verdicts;
  } cases[] = {
      // 40 ms learnt; record 2's copies forgotten (a cut), its late ACK 5 ms
      // after record 2 goes out again cannot be that copy's.
      {"a forgotten copy's late ACK", "s1+40as2+100fs2+5a+35n+1s2+40a", "ASRA"},
      // Its late fault neither costs an error nor sends anything.
      {"a forgotten copy's late fault", "s1+40as2+100fs2+5n+35a", "ASA"},
      {"no time learnt yet: counted", "s1+100fs1+5a", "A"},
      // A jittery link answers sooner than the least it showed so far: that
      // is still the copy's answer.
      {"sooner than the least seen, on a jittery link", "s1+40as2+30as3+25a", "AAA"},
      // Answers to copies sent again teach nothing: the least stays 40 ms.
      {"a resent copy's quick answer teaches nothing", "s1+40as2+100s2+2afs3+5a+35a", "AASA"},
  };
  for (const auto& c : cases) {
    record_answers r;
    EXPECT_EQ(play(c.events, r), c.verdicts) << c.what;
  }
}
