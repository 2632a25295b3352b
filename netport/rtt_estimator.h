// The round trip of a link that moves, as TCP keeps it (RFC 6298).
//
// Every clean sample (an exchange answered that was sent once: Karn's rule
// leaves out one sent again, whose answer may be the first copy's) moves a
// smoothed round trip and its mean deviation; a wait for an answer allows
// the smoothed round trip plus four deviations. A window that ends without
// its answer doubles the allowance for the next one (up to a limit), until
// a clean sample comes again. All in milliseconds; pure arithmetic, no
// clock.
//
//   rtt_estimator::sample     a clean round trip measured
//   rtt_estimator::backoff    a window ended without its answer
//   rtt_estimator::allowance  what a wait for an answer adds for the link
//   rtt_estimator::spread     what the link adds between bytes of one answer
//   rtt_estimator::srtt, rttvar, known
#pragma once

class rtt_estimator {
 public:
  static constexpr long GRANULARITY_MS = 1;
  static constexpr int MAX_BACKOFF = 8;  // the allowance grows at most eightfold
  static constexpr long MAX_ALLOWANCE_MS = 60000;

  void sample(long ms);
  void backoff();
  long allowance() const;
  long spread() const;
  long srtt() const { return srtt_; }
  long rttvar() const { return rttvar_; }
  bool known() const { return known_; }

 private:
  // Kept in eighths and quarters of a millisecond, so small samples still
  // move them.
  long srtt8_ = 0, rttvar4_ = 0;
  long srtt_ = 0, rttvar_ = 0;
  int backoff_ = 1;
  bool known_ = false;
};
