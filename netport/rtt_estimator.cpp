#include "rtt_estimator.h"

void rtt_estimator::sample(long ms) {
  if (ms < 0) ms = 0;
  if (!known_) {
    // The first sample: SRTT = R, RTTVAR = R/2.
    srtt8_ = ms * 8;
    rttvar4_ = ms * 2;
    known_ = true;
  } else {
    // RTTVAR = 3/4 RTTVAR + 1/4 |SRTT - R|, then SRTT = 7/8 SRTT + 1/8 R.
    long error = ms * 8 - srtt8_;
    if (error < 0) error = -error;
    rttvar4_ += error / 8 - rttvar4_ / 4;
    srtt8_ += ms - srtt8_ / 8;
  }
  srtt_ = (srtt8_ + 4) / 8;
  rttvar_ = (rttvar4_ + 2) / 4;
  backoff_ = 1;
}

void rtt_estimator::backoff() {
  if (backoff_ < MAX_BACKOFF) backoff_ *= 2;
}

// Bytes sent together cross a link that moves apart by no more than its
// variation.
long rtt_estimator::spread() const {
  return 4 * rttvar_ > GRANULARITY_MS ? 4 * rttvar_ : GRANULARITY_MS;
}

long rtt_estimator::allowance() const {
  const long base = srtt_ + spread();
  const long grown = base * backoff_;
  return grown < MAX_ALLOWANCE_MS ? grown : MAX_ALLOWANCE_MS;
}
