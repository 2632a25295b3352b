// The link's round trip as RFC 6298 keeps it: the first sample, the
// smoothing of later ones, and the back-off of a window that went unanswered;
// then which exchanges of a session sample it and what each read allows.
#include "rtt_estimator.h"

#include <gtest/gtest.h>

#include "link_rtt.h"

TEST(RttEstimator, FollowsTheRfcFormulas) {
  rtt_estimator e;
  EXPECT_FALSE(e.known());
  e.sample(100);
  // SRTT = R, RTTVAR = R/2: the allowance is R + 4 R/2.
  EXPECT_EQ(e.srtt(), 100);
  EXPECT_EQ(e.rttvar(), 50);
  EXPECT_EQ(e.allowance(), 300);
  e.sample(200);
  // RTTVAR = 3/4 50 + 1/4 |100 - 200| = 62.5, SRTT = 7/8 100 + 1/8 200 = 112.5
  EXPECT_EQ(e.rttvar(), 63);
  EXPECT_EQ(e.srtt(), 113);
  EXPECT_EQ(e.allowance(), 113 + 4 * 63);
}

// A steady link narrows the allowance towards the round trip itself; a link
// that jumps between 50 and 350 ms keeps a wide one, wider than its worst
// round trip, so a slow answer is still waited for.
TEST(RttEstimator, SteadyLinksNarrowAndJitteryOnesStayWide) {
  rtt_estimator steady, jittery;
  for (int i = 0; i < 50; ++i) {
    steady.sample(300);
    jittery.sample(i % 2 == 0 ? 50 : 350);
  }
  EXPECT_EQ(steady.srtt(), 300);
  EXPECT_LE(steady.allowance(), 310);
  EXPECT_GT(jittery.allowance(), 350);
}

TEST(RttEstimator, BackoffDoublesUpToItsLimitAndACleanSampleEndsIt) {
  rtt_estimator e;
  e.sample(100);
  const long base = e.allowance();
  e.backoff();
  EXPECT_EQ(e.allowance(), 2 * base);
  for (int i = 0; i < 10; ++i) e.backoff();
  EXPECT_EQ(e.allowance(), rtt_estimator::MAX_BACKOFF * base);
  e.sample(100);
  EXPECT_LT(e.allowance(), 2 * base);
  // Nothing ever waits beyond a minute for the link.
  rtt_estimator slow;
  slow.sample(20000);
  for (int i = 0; i < 5; ++i) slow.backoff();
  EXPECT_EQ(slow.allowance(), rtt_estimator::MAX_ALLOWANCE_MS);
}

TEST(RttEstimator, SmallSamplesStillMoveIt) {
  rtt_estimator e;
  e.sample(0);
  EXPECT_EQ(e.allowance(), rtt_estimator::GRANULARITY_MS);
  for (int i = 0; i < 40; ++i) e.sample(3);
  EXPECT_EQ(e.srtt(), 3);
}

namespace {

using clock_ms = std::chrono::milliseconds;
const link_rtt::time_point T0{};

// A link that has measured a steady 40 ms round trip.
link_rtt steady_link() {
  link_rtt link;
  for (int i = 0; i < 20; ++i) link.probed(40);
  return link;
}

}  // namespace

// The first byte of an answer is a round trip away; the bytes behind it
// cross the same link right after it. A read for the rest of an answer
// allows only the link's variation, or every tail of a reply would cost a
// whole round trip.
TEST(LinkRtt, OnlyTheFirstByteOfAnAnswerWaitsARoundTrip) {
  link_rtt link = steady_link();
  const long whole = link.estimate.allowance();
  EXPECT_GE(whole, 40);
  link.sent(T0, true);
  EXPECT_EQ(link.allowance(999), whole);
  link.answered(T0 + clock_ms(40));
  EXPECT_EQ(link.allowance(999), link.estimate.spread());
  EXPECT_LT(link.allowance(999), 10);
  // The next question waits a whole round trip again.
  link.sent(T0 + clock_ms(50), true);
  EXPECT_EQ(link.allowance(999), whole);
  // Before anything was measured, the caller's figure stands.
  EXPECT_EQ(link_rtt{}.allowance(999), 999);
}

// What follows a reopen answers nothing asked before it: the time a device
// takes to restart is not the link's round trip.
TEST(LinkRtt, ADeviceRestartIsNotARoundTrip) {
  link_rtt link = steady_link();
  const long srtt = link.estimate.srtt();
  link.sent(T0, true);
  link.restarted();
  link.answered(T0 + clock_ms(500));
  EXPECT_EQ(link.estimate.srtt(), srtt);
  // The next exchange samples as usual.
  link.sent(T0 + clock_ms(600), true);
  link.answered(T0 + clock_ms(680));
  EXPECT_GT(link.estimate.srtt(), srtt);
}

// Karn's rule: after a window without an answer the copy sent again is not
// sampled, and a late answer may be the first copy's, so the copy's own
// answer still gets the whole round trip.
TEST(LinkRtt, ACopySentAgainIsNotSampledAndItsAnswerStillGetsTheRoundTrip) {
  link_rtt link = steady_link();
  const long srtt = link.estimate.srtt();
  link.sent(T0, true);
  link.unanswered();
  const long backed_off = link.allowance(999);
  EXPECT_GT(backed_off, link.estimate.srtt() + link.estimate.spread());
  link.sent(T0 + clock_ms(300), true);
  link.answered(T0 + clock_ms(320));
  EXPECT_EQ(link.estimate.srtt(), srtt);
  EXPECT_EQ(link.allowance(999), backed_off);
}
