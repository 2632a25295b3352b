// The connection to the device: one value, owned by the shell and passed by
// reference to every operation that uses the port.
//
// It holds the serial back-end's operations, the open device with the
// standing time-outs and line settings it was set up with, the port's name,
// whether the connect handshake succeeded, the receive buffer and the clock
// the firmware progress reads. Tests build one over a table of their own and
// a fixed clock; nothing about the port lives anywhere else.
//
// A read that fails marks the device lost, with the message and codes of the
// fatal exit; the operation then stops at once, printing nothing more, and
// the shell ends the process after the command (end_if_device_lost).
//
//   calendar_seconds  the real clock in whole seconds
//   device_loss       what the fatal exit prints for a lost device
//   connection        the port and its state; default the system's ports
//   device_lost       whether a read has lost the device
#pragma once

#include <cstdint>

#include "serial_platform.h"

struct trace_sink;  // trace.h

using seconds_clock = std::int64_t (*)();
std::int64_t calendar_seconds();

// Codes of the fatal exit, as printed.
enum loss_code : int {
  LOSS_TIMEOUTS = 25,  // a read's arguments or its time-outs could not be set
  LOSS_READ = 26,      // the read itself failed
};

struct device_loss {
  bool lost = false;
  loss_code code = LOSS_READ;
  int system_error = 0;     // the back-end's code when it happened
  char message[1200] = "";  // the first line of the fatal message
};

struct connection {
  explicit connection(const serial_ops& operations = system_serial_ops(),
                      seconds_clock seconds = calendar_seconds)
      : ops(&operations), clock(seconds) {}
  connection(const connection&) = delete;  // it owns the open device
  connection& operator=(const connection&) = delete;
  // Leaving with the port open releases it, as the process's end would.
  ~connection() {
    if (device != nullptr) ops->close(device);
  }

  const serial_ops* ops;
  seconds_clock clock;
  serial_device* device = nullptr;  // nullptr while closed
  port_timeouts timeouts = {};      // the standing ones, set at open
  line_settings line = {};          // as last applied
  char port_name[256] = "";         // "COM<n>", or the path it was opened by
  bool connected = false;           // the handshake succeeded
  unsigned char rx[1024] = {};      // what the device sent
  char error_text[1024] = "";       // sys_error_text's last text
  device_loss loss;
  trace_sink* trace = nullptr;  // every byte read and written, when set
};

inline bool device_lost(const connection& c) { return c.loss.lost; }
