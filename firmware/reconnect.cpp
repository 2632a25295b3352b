#include "reconnect.h"

#include <cstdio>

#include "serial_port.h"

namespace {

constexpr unsigned PAUSE_SLICE_MS = 100;

// A pause the operator can cut short: false when a Ctrl-C (or a request to
// end) came.
bool pause_for(connection& c, int ms) {
  for (int waited = 0; waited < ms; waited += static_cast<int>(PAUSE_SLICE_MS)) {
    if (c.stops->asked()) return false;
    c.ops->pause_ms(PAUSE_SLICE_MS);
  }
  return !c.stops->asked();
}

}  // namespace

reconnect_outcome reconnect(connection& c, long baud) {
  const link_stop loss = c.stop;
  std::printf("\n");
  std::fflush(stdout);
  std::fprintf(stderr, "%s", loss.message);
  close_port(c);
  c.stop = {};
  c.write_lost = false;
  for (int attempt = 1; attempt <= RECONNECT_TRIES; ++attempt) {
    const int pause = reconnect_pause_ms(attempt);
    std::printf("Reconnecting to %s in %d.%d s (try %d of %d)...\n", c.port_name, pause / 1000,
                pause % 1000 / 100, attempt, RECONNECT_TRIES);
    std::fflush(stdout);
    if (!pause_for(c, pause)) {
      c.stop.why = stop_reason::interrupted;
      return reconnect_outcome::interrupted;
    }
    if (open_port(c, c.port_name, baud) == PORT_OK) {
      std::printf("Reconnected to %s\n", c.port_name);
      return reconnect_outcome::reconnected;
    }
    if (c.stops->asked()) {
      c.stop.why = stop_reason::interrupted;
      return reconnect_outcome::interrupted;
    }
  }
  c.stop = loss;
  return reconnect_outcome::gave_up;
}
