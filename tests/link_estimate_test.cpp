#include "link_estimate.h"

#include <gtest/gtest.h>

// The estimate before an update over a network link: the line time of the
// records and their answers, a round trip each, and the loader's start.
TEST(LinkEstimate, RecordsTakeTheirLineTimeAndARoundTripEach) {
  const record_traffic example = {516, 516L * 268};
  const struct {
    long rtt_ms;
    long want_ms;
  } cases[] = {
      // 516 x 269 characters at 19200 baud: 72 s on the line.
      {0, 72293 + 1000},
      {600, 72293 + 1000 + 522L * 600},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update_estimate_ms(example, c.rtt_ms, 19200), c.want_ms) << c.rtt_ms;
  link_sample s;
  for (long ms : {300L, 100L, 500L}) s.add(ms);
  EXPECT_EQ(s.mean_ms, 300);
  EXPECT_EQ(s.least_ms, 100);
  EXPECT_EQ(s.most_ms, 500);
}

// A large image passes 2^31 in the line-time arithmetic: where a long is 32
// bits (armhf, Windows) the estimate must not wrap.
TEST(LinkEstimate, ALargeImageDoesNotOverflow) {
  const record_traffic large = {200000, 200000L * 44};
  // 200,000 x 45 characters at 19200 baud: 9,000,000 x 10000 / 19200 ms.
  EXPECT_EQ(update_estimate_ms(large, 0, 19200), 4687500 + 1000);
  EXPECT_EQ(update_estimate_ms(large, 100, 19200), 4687500 + 1000 + 200006L * 100);
}
