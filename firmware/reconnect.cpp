/*
 * Retries a lost link with growing pauses until the outage budget is spent, showing each try and
 * the time waited as minutes and seconds.
 */
#include "reconnect.h"

#include <cstdio>

namespace {

struct minutes_text {
  char text[24];
};

minutes_text as_minutes(long ms) {
  minutes_text m;
  const long s = ms / 1000;
  std::snprintf(m.text, sizeof m.text, "%ld:%02ld", s / 60, s % 60);
  return m;
}

}  // namespace

link_io wait_for_link(record_link& link, link_outage& outage, long budget_ms) {
  // The outage start persists across calls and is never reset here, so several losses share one
  // budget.
  if (outage.since_ms < 0) outage.since_ms = link.now_ms();
  for (int attempt = 1;; ++attempt) {
    const long pause = reconnect_pause_ms(attempt);
    const long waited = link.now_ms() - outage.since_ms;
    // A try is made only if its pause still fits: with a budget of 60000, 55000 waited and a pause
    // of 8000, it gives up without trying.
    if (waited + pause > budget_ms) {
      std::printf(
          "\a\aError: %s did not come back within %s (--reconnect-minutes sets how long).\n",
          link.name(), as_minutes(budget_ms).text);
      return link_io::nothing;
    }
    // The pause shows to a tenth of a second: 500 ms prints "0.5 s".
    std::printf("Reconnecting to %s in %ld.%ld s (try %d, %s of %s waited)...\n", link.name(),
                pause / 1000, pause % 1000 / 100, attempt, as_minutes(waited).text,
                as_minutes(budget_ms).text);
    std::fflush(stdout);
    if (link.pause(pause) == link_io::interrupted) return link_io::interrupted;
    const link_io back = link.reopen();
    if (back == link_io::interrupted) return back;
    if (back == link_io::done) {
      std::printf("Reconnected to %s\n", link.name());
      return back;
    }
  }
}
