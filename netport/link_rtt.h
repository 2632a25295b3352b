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
// A read for the first byte of an answer allows the whole round trip; once
// that byte came (to an exchange sent once), the rest of the answer follows
// it across the link, apart from it by no more than the link's variation. A device that restarts
// (the port reopened) answers nothing asked before: what it sends next
// measures its restart, not the link.
//
//   link_rtt::allowance   what a read window adds for the link
//   link_rtt::sent        bytes were written; when they leave the line
//   link_rtt::answered    bytes arrived
//   link_rtt::unanswered  a read window ended with nothing
//   link_rtt::probed      a probe's round trip, or -1 when it got no answer
//   link_rtt::restarted   the device starts afresh: the open exchange is void
#pragma once

#include <chrono>

#include "rtt_estimator.h"

struct link_rtt {
  using time_point = std::chrono::steady_clock::time_point;

  rtt_estimator estimate;

  long allowance(long fallback_ms) const {
    if (!estimate.known()) return fallback_ms;
    return answer_begun_ ? estimate.spread() : estimate.allowance();
  }
  void sent(time_point left_line, bool line_quiet) {
    answer_begun_ = false;
    if (!line_quiet) return;
    if (asking_) unsampled_ = true;
    asking_ = true;
    asked_at_ = left_line;
  }
  void answered(time_point at) {
    if (!asking_) return;
    // After a copy sent again, more answers may still be on their way.
    answer_begun_ = !unsampled_;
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
  void restarted() { asking_ = unsampled_ = answer_begun_ = false; }

 private:
  bool asking_ = false;
  bool unsampled_ = false;
  bool answer_begun_ = false;  // the first byte since the last write came
  time_point asked_at_{};
  bool probe_lost_ = false;
};
