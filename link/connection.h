// The connection to the device: one value, owned by the shell and passed by
// reference to every operation that uses the port.
//
// It holds the port's table of operations, the open device with the
// standing time-outs and line settings it was set up with, the port's name,
// whether the connect handshake succeeded, the receive buffer and the clock
// the firmware progress reads. Tests build one over a table of their own and
// a fixed clock; nothing about the port lives anywhere else.
//
// A command stops on the link for one of two reasons: a read failed, the
// device gone, or the operator interrupted it (Ctrl-C, or a request to end
// the process). The connection records which, with the message of a failed
// read; the operation then stops at once, printing nothing more, and the
// shell settles it after the command: it closes the port and says what
// happened. A write that fails because the device went away ends its command
// with the command's own messages, and the shell closes the port after it.
//
//   calendar_seconds  the real clock in whole seconds
//   stop_source       where the Ctrl-C and the requests to end are found
//   link_stop         why the link stopped, and what a failed read prints
//   connection        the port and its state; default the system's ports
//   link_stopped      whether the running command must stop
//   link_interrupted  whether it must stop because the operator asked
//   on_network_port   whether the open port is a network one
#pragma once

#include <cstdint>
#include <ctime>

#include "interrupt.h"
#include "serial_platform.h"

class trace_sink;  // trace.h

using seconds_clock = std::int64_t (*)();
inline std::int64_t calendar_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Where a connection learns that it should stop waiting: by default the
// process's own Ctrl-C and signals (interrupt.h); tests bring their own.
struct stop_source {
  bool (*asked)();        // a Ctrl-C or a request to end came
  bool (*take_ctrl_c)();  // whether a Ctrl-C came; it is taken
  int (*end)();           // the signal asking the process to end, 0 when none
};
inline constexpr stop_source system_stops = {stop_requested, take_interrupt, end_request};

// The return codes a lost device reports, as printed.
enum loss_code : int {
  LOSS_TIMEOUTS = 25,  // a read's arguments or its time-outs could not be set
  LOSS_READ = 26,      // the read itself failed
};

enum class stop_reason { none, lost, interrupted };

struct link_stop {
  stop_reason why = stop_reason::none;
  loss_code code = LOSS_READ;
  int system_error = 0;     // the back-end's code when it happened
  char message[1200] = "";  // a failed read's message; empty after a failed write
};

struct connection {
  explicit connection(const serial_ops& operations = system_serial_ops(),
                      seconds_clock seconds = calendar_seconds,
                      const stop_source& stops = system_stops)
      : ops(&operations), local_ops(&operations), clock(seconds), stops(&stops) {}
  connection(const connection&) = delete;  // it owns the open device
  connection& operator=(const connection&) = delete;
  // Leaving with the port open releases it, as the process's end would.
  ~connection() {
    if (device != nullptr) ops->close(device);
  }

  const serial_ops* ops;        // the table of the open port
  const serial_ops* local_ops;  // the table local ports open with (the resolver
                                // names the network's); tests bring their own
  seconds_clock clock;
  const stop_source* stops;         // the operator's Ctrl-C, the system's requests to end
  serial_device* device = nullptr;  // nullptr while closed
  int open_error = 0;               // why the last open or reopen failed; 0 after
                                    // one that succeeded
  port_timeouts timeouts = {};      // the standing ones, set at open
  line_settings line = {};          // as last applied
  char port_name[256] = "";         // "COM<n>", or the path it was opened by
  bool connected = false;           // the handshake succeeded
  int reply_bytes = -1;             // what the last connect or rate change got back;
                                    // -1 when it did not get as far as the reply
  unsigned char rx[1024] = {};      // what the device sent
  char error_text[1024] = "";       // sys_error_text's last text
  link_stop stop;
  bool write_lost = false;      // a write failed because the device went away
  trace_sink* trace = nullptr;  // every byte read and written, when set
};

inline bool link_stopped(const connection& c) { return c.stop.why != stop_reason::none; }
inline bool link_interrupted(const connection& c) { return c.stop.why == stop_reason::interrupted; }
// Whether the open port is a network one (its windows follow the link).
inline bool on_network_port(const connection& c) {
  return c.device != nullptr && c.ops != c.local_ops;
}
