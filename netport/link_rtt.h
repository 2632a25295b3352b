// A network port's round trip, followed through the session.
//
// A write to a quiet line opens an exchange; the first byte back closes it
// with a sample for the estimator (rtt_estimator.h), measured from when the
// written bytes had left the server's line. A read that ends with nothing
// backs the windows off and leaves the exchange unsampled, and so the next
// one too if it is written before the answer came: it is likely a copy sent
// again, whose answer may be the first one's (Karn's rule). A probe of the
// server samples on its own, unless an earlier probe's answer is still out.
//
//   link_rtt::allowance   what a read window adds for the link
//   link_rtt::sent        bytes were written; when they leave the line
//   link_rtt::answered    bytes arrived
//   link_rtt::unanswered  a read window ended with nothing
//   link_rtt::probed      a probe's round trip, or -1 when it got no answer
#pragma once

#include <chrono>

#include "rtt_estimator.h"

struct link_rtt {
  using time_point = std::chrono::steady_clock::time_point;

  rtt_estimator estimate;

  long allowance(long fallback_ms) const {
    return estimate.known() ? estimate.allowance() : fallback_ms;
  }
  void sent(time_point left_line, bool line_quiet) {
    if (!line_quiet) return;
    if (asking_) unsampled_ = true;
    asking_ = true;
    asked_at_ = left_line;
  }
  void answered(time_point at) {
    if (!asking_) return;
    if (!unsampled_)
      estimate.sample(static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(at - asked_at_).count()));
    asking_ = unsampled_ = false;
  }
  void unanswered() {
    if (!asking_) return;
    estimate.backoff();
    unsampled_ = true;
  }
  void probed(long rtt_ms) {
    if (rtt_ms >= 0 && !probe_lost_) estimate.sample(rtt_ms);
    probe_lost_ = rtt_ms < 0;
  }

 private:
  bool asking_ = false;
  bool unsampled_ = false;
  time_point asked_at_{};
  bool probe_lost_ = false;
};
