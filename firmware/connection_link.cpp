/*
 * Serves the record exchange's link over a connection: every read, write and probe that an
 * interrupt stops goes through transfer_interrupts::go_on, which turns a first Ctrl-C into a
 * printed warning and a repeat of the same operation. Only a second Ctrl-C within STOP_CONFIRM_S
 * seconds of the connection's clock, or a pending end request, lets the stop through, and
 * stopped() then reports it as interrupted or lost. drop keeps the loss that ended the connection
 * in loss_ and clears the connection's stop state, so reopen tries start clean and gave_up can
 * hand that loss back to the shell.
 */
#include "connection_link.h"

#include <cstdio>

#include "device_protocol.h"
#include "firmware.h"
#include "serial_port.h"

namespace {

constexpr int STOP_CONFIRM_S = 5;
constexpr unsigned PAUSE_SLICE_MS = 100;

}  // namespace

bool transfer_interrupts::go_on(connection& c) {
  // The transfer goes on only after an interrupt with no end request pending; warned at second
  // 100, a Ctrl-C at 103 stops it, while one at 106 warns again.
  if (!link_interrupted(c) || c.stops->end() != 0) return false;
  const std::int64_t now = c.clock();
  if (warned_ && now - warned_at_ < STOP_CONFIRM_S) return false;
  // Consuming the Ctrl-C and clearing the stop makes link_interrupted false for the repeated
  // operation.
  c.stops->take_ctrl_c();
  c.stop = {};
  warned_ = true;
  warned_at_ = now;
  std::printf(
      "\n\a\aWarning: stopping now leaves the %s without complete firmware!\n"
      "The update goes on; press Ctrl-C again within %d seconds to stop it anyway.\n",
      DEV_PRODUCT, STOP_CONFIRM_S);
  return true;
}

long connection_link::now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - epoch_)
                               .count());
}

long connection_link::answer_ms() {
  if (c_.device == nullptr) return 0;
  port_facts facts;
  c_.ops->facts(c_.device, &facts);
  // A zero or negative answer time from the port is reported as 0.
  return facts.answer_ms > 0 ? facts.answer_ms : 0;
}

link_io connection_link::send(const char* line, std::size_t len) {
  for (;;) {
    if (write_port(c_, c_.port_name, line, static_cast<int>(len)) > 0) return link_io::done;
    if (interrupts_.go_on(c_)) continue;
    if (link_interrupted(c_)) return link_io::interrupted;
    // On a network port a write the connection marked as lost returns lost, without the error
    // line.
    if (network_ && c_.write_lost) return link_io::lost;
    std::printf("\a\aError: wrote FIRMSYNC attention character, got error on port %s\n",
                c_.port_name);
    return link_io::failed;
  }
}

link_io connection_link::await(int window_ms, unsigned char* byte) {
  // Clearing rx[0] means a read that gets nothing hands back 0.
  c_.rx[0] = 0;
  int got = read_port(c_, c_.port_name, c_.rx, 1, window_ms);
  while (interrupts_.go_on(c_)) got = read_port(c_, c_.port_name, c_.rx, 1, window_ms);
  // A stop is checked before the byte count, so a second Ctrl-C or a loss wins over a short read.
  if (link_stopped(c_)) return stopped();
  *byte = c_.rx[0];
  return got == 1 ? link_io::done : link_io::nothing;
}

link_io connection_link::probe(long limit_ms) {
  long rtt = probe_port(c_, static_cast<int>(limit_ms));
  while (rtt < 0 && interrupts_.go_on(c_)) rtt = probe_port(c_, static_cast<int>(limit_ms));
  if (link_stopped(c_)) return stopped();
  return rtt >= 0 ? link_io::done : link_io::nothing;
}

// The loss that ended the connection is kept, to be told if the link does
// not come back; a silent one is made up here.
void connection_link::drop(bool silent) {
  // A silent link has no stop record of its own, so a loss reason and message naming the port are
  // built here.
  if (silent) {
    loss_ = {};
    loss_.why = stop_reason::lost;
    std::snprintf(loss_.message, sizeof loss_.message,
                  "\a\aError: no answer from %s: the link is silent\n", c_.port_name);
  } else {
    loss_ = c_.stop;
    std::fprintf(stderr, "%s", loss_.message);
  }
  // After the port closes, the stop state and the lost-write mark are cleared so reopen tries are
  // judged afresh.
  close_port(c_);
  c_.stop = {};
  c_.write_lost = false;
}

link_io connection_link::pause(long ms) {
  // Waiting in 100 ms slices lets a stop request end the pause within one slice; a pause of 250 ms
  // runs as three slices, 300 ms in all.
  for (long waited = 0; waited < ms; waited += PAUSE_SLICE_MS) {
    if (c_.stops->asked()) return interrupted();
    c_.ops->pause_ms(PAUSE_SLICE_MS);
  }
  return c_.stops->asked() ? interrupted() : link_io::done;
}

link_io connection_link::reopen() {
  if (open_port(c_, c_.port_name, FW_LOADER_RATE) == PORT_OK) return link_io::done;
  if (c_.stops->asked()) return interrupted();
  // The failed open's stop is dropped so that loss_ keeps the loss that began the reconnect.
  c_.stop = {};  // the loss that started the tries is the one to tell
  return link_io::nothing;
}

void connection_link::progress(unsigned acked, unsigned total) {
  journal_.reached(acked + 1);
  fw_progress(acked, total, start_, c_.clock());
}

link_io connection_link::stopped() const {
  return link_interrupted(c_) ? link_io::interrupted : link_io::lost;
}

link_io connection_link::interrupted() {
  // Marking the stop reason lets the shell tell an interrupt apart from a loss.
  c_.stop.why = stop_reason::interrupted;
  return link_io::interrupted;
}
