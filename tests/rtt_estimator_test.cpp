// The link's round trip as RFC 6298 keeps it: the first sample, the
// smoothing of later ones, and the back-off of a window that went unanswered.
#include "rtt_estimator.h"

#include <gtest/gtest.h>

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
