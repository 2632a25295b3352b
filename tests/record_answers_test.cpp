// Matching a record's replies to its copies: each case is the events of one
// record (s: a copy sent, a/n: an ACK or a fault came, .: a silent window)
// and what each event must lead to.
#include "record_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr unsigned char ACK = 0x06, NAK = 0x15;

// Plays the events; the verdicts as letters: A acked, R resend (a fault with
// nothing on its way, or silence before the ACK), P fault with a copy
// pending, C a copy's answer, S settled.
std::string play(const std::string& events, record_answers& r) {
  std::string out;
  for (char e : events) {
    switch (e) {
      case 's': r.sent(); break;
      case 'a':
      case 'n': {
        const answer_verdict v = r.reply(e == 'a' ? ACK : NAK, ACK);
        out += v == answer_verdict::acked           ? 'A'
               : v == answer_verdict::fault_resend  ? 'R'
               : v == answer_verdict::fault_pending ? 'P'
                                                    : 'C';
        break;
      }
      case '.': out += r.silence() == silence_verdict::resend ? 'R' : 'S'; break;
      case 'x': r.cut(); break;
    }
  }
  return out;
}

}  // namespace

TEST(RecordAnswers, EachReplyAnswersTheOldestCopyStillOwed) {
  const struct {
    const char* what;
    const char* events;
    const char* verdicts;
    bool settled;
  } cases[] = {
      {"answered at once", "sa", "A", true},
      {"a fault, then the copy's ACK", "snsa", "RA", true},
      // The first answer is late: it answers the first copy, and the second
      // copy's ACK is collected as this record's, not the next one's.
      {"late ACK, then the copy's", "s.saa", "RAC", true},
      {"late ACK, copy's answer lost", "s.sa.", "RAS", true},
      {"first answer lost, the copy's ACK", "s.sa", "RA", false},
      {"two windows late", "s.s.saaa", "RRACC", true},
      // A late fault to the first copy while the second is on its way sends
      // nothing more: the second's answer decides.
      {"late fault, copy pending", "s.sna", "RPA", true},
      {"late fault, copy's answer lost too", "s.sn.sa", "RPRA", false},
      {"a cut loses what was in flight", "s.sxsa", "RA", true},
  };
  for (const auto& c : cases) {
    record_answers r;
    EXPECT_EQ(play(c.events, r), c.verdicts) << c.what;
    EXPECT_EQ(r.settled(), c.settled) << c.what;
  }
}
