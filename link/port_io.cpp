// Reading, writing and purging a connection's port; the system's error text.
#include <chrono>
#include <cstdio>

#include "serial_port.h"
#include "trace.h"

namespace {

// The read cannot go on: the device counts as lost, with the message its
// loss prints, and the caller stops.
int lose_device(connection& c, loss_code code, const char* message) {
  c.stop.why = stop_reason::lost;
  c.stop.code = code;
  c.stop.system_error = port_error(c);
  std::snprintf(c.stop.message, sizeof c.stop.message, "%s", message);
  return PORT_STOPPED;
}

// The operator or the system asked to stop: the caller stops, quietly.
int interrupt_link(connection& c) {
  c.stop.why = stop_reason::interrupted;
  return PORT_STOPPED;
}

}  // namespace

int write_port(connection& c, const char* port, const void* buf, int len) {
  if (port == nullptr) {
    std::printf("write_port: Error: invalid param file port\n");
    return PORT_NO_NAME;
  }
  if (buf == nullptr) {
    std::printf("write_port: Error: invalid param buf ptr\n");
    return PORT_NO_BUFFER;
  }
  if (len <= 0) {
    std::printf("write_port: Error: invalid param len: %d\n", len);
    return PORT_BAD_LENGTH;
  }
  if (link_stopped(c)) return PORT_STOPPED;
  if (c.stops->asked()) return interrupt_link(c);
  int sent = 0;
  const bool wrote = c.ops->write(c.device, buf, len, &sent);
  trace_bytes(c.trace, trace_direction::sent, buf, sent);
  // A write cut short by its time-out is a failure, whatever the call says.
  if (!wrote || sent != len) {
    if (c.stops->asked()) return interrupt_link(c);
    std::printf("\a\aError: wrote %d of %d, got error on port %s: %s\n", sent, len, port,
                sys_error_text(c));
    // The command reports the failure as it always has; the shell closes
    // the port after it when the device is gone.
    if (c.ops->gone(port_error(c))) c.write_lost = true;
    return PORT_WRITE_FAILED;
  }
  return len;
}

int read_port(connection& c, const char* port, void* buf, int size, int timeout) {
  char message[sizeof c.stop.message];
  if (port == nullptr)
    return lose_device(c, LOSS_TIMEOUTS, "read_port: Error: invalid param port\n");
  if (buf == nullptr)
    return lose_device(c, LOSS_TIMEOUTS, "read_port: Error: invalid param buf ptr\n");
  if (size <= 0) {
    std::snprintf(message, sizeof message, "read_port: Error: invalid param size: %d\n", size);
    return lose_device(c, LOSS_TIMEOUTS, message);
  }
  if (link_stopped(c)) return PORT_STOPPED;
  if (c.stops->asked()) return interrupt_link(c);
  // This read's window only: the standing time-outs stay as they were set.
  port_timeouts t = c.timeouts;
  t.read_multiplier = char_time_ms(c.line.baud);
  t.read_constant = static_cast<unsigned>(timeout) + READ_SLACK_MS;
  if (!c.ops->set_timeouts(c.device, t)) {
    std::snprintf(message, sizeof message,
                  "\a\aError: could not set the comm timeouts for port %s: %s\n", port,
                  sys_error_text(c));
    return lose_device(c, LOSS_TIMEOUTS, message);
  }
  int got = 0;
  if (!c.ops->read(c.device, buf, size, &got)) {
    if (c.stops->asked()) return interrupt_link(c);
    std::snprintf(message, sizeof message, "\a\aError: could not read on COM port %s: %s\n", port,
                  sys_error_text(c));
    return lose_device(c, LOSS_READ, message);
  }
  trace_bytes(c.trace, trace_direction::received, buf, got);
  return got;
}

void purge_port(connection& c) { c.ops->purge(c.device); }

// A device that never falls silent (one relaying traffic) would hold the
// drain for ever: it gives up after limit_ms.
void drain_port(connection& c, void* buf, int size, int read_ms, long limit_ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (read_port(c, c.port_name, buf, size, read_ms) > 0 &&
         std::chrono::steady_clock::now() < give_up) {
  }
  if (!link_stopped(c)) purge_port(c);
}

// An open that failed left no port to ask: the connection kept its code.
int port_error(const connection& c) {
  if (c.device == nullptr && c.open_error != 0) return c.open_error;
  return c.ops->last_error(c.device);
}

const char* sys_error_text(connection& c) {
  c.ops->error_text(port_error(c), c.error_text, sizeof c.error_text);
  return c.error_text;
}

long probe_port(connection& c, int limit_ms) {
  if (c.device == nullptr || link_stopped(c)) return -1;
  if (c.stops->asked()) return interrupt_link(c);
  const long rtt = c.ops->probe(c.device, limit_ms);
  if (rtt >= 0) return rtt;
  if (c.stops->asked()) return interrupt_link(c);
  if (c.ops->gone(port_error(c))) {
    char message[sizeof c.stop.message];
    // A long system text is cut short, as read_port's is.
    if (std::snprintf(message, sizeof message, "\a\aError: could not read on COM port %s: %s\n",
                      c.port_name, sys_error_text(c)) < 0)
      message[0] = '\0';
    lose_device(c, LOSS_READ, message);
  }
  return -1;
}
