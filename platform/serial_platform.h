// A serial port, local or over the network, behind one small table of
// operations.
//
// The port operations of the link are written once against this table. Each
// back-end fills every member: the system's own ports (termios on POSIX, the
// communications API on Windows, chosen in platform/CMakeLists.txt and handed
// out by system_serial_ops) and, in the library above, network ports
// (netport/net_serial.h). Which table a port word names is the resolver's
// answer (link/port_word.h). A connection takes its table as a value, so
// tests give it one of their own.
//
// Errors: an operation that fails records its code on the port it was given,
// and last_error gives that port's most recent one, so messages printed in
// between cannot disturb it and one port's failure never shows on another.
// An open or reopen that fails has no port to keep it on: it hands its code
// back through error instead. An operation given no port (nullptr) fails,
// and last_error(nullptr) is the system's code for an invalid handle. A code
// is either the system's own (errno, GetLastError or the socket layer's, all
// above 0) or a back-end's own failure (below 0); error_text gives any code
// its own text, and only a system code is ever shown as a number.
//
// The capability bits use the values the device link checks for (the same
// numbering as the Windows communications properties), so every back-end
// reports them alike; the rate bits are baud_table.h's.
//
//   open          open a port for exclusive use by what the resolver says it
//                 opens (a device path, a Windows COM name, a network URL);
//                 on a failure nullptr, and the code in *error
//   reopen        the same port again for a change of rate: a local port is
//                 closed and opened, a network port keeps its session; on a
//                 failure nothing stays open, nullptr comes back and the code
//                 is in *error
//   get_caps      what the port can be set to
//   get_line      the current line settings
//   set_line      apply line settings; the rate is read back to confirm it
//   set_timeouts  the time-outs of later reads and writes
//   purge         discard input not yet read (a write returns once its
//                 bytes have left, so no output waits to be dropped)
//   read          wait until size bytes or the read time-out; count read
//   write         send len bytes within the write time-out, until they left
//   close         release the port (nullptr does nothing)
//   facts         what the back-end measured that the operator may want to
//                 know (a network port's round trip)
//   last_error    the code of the port's last failure
//   error_text    the text of any code, system's or own
//   pause_ms      sleep
//   gone          does an error code say the device went away (unplugged)?
//   probe         ask the far end of a network port something that changes
//                 nothing, waiting up to limit_ms for the answer (which comes
//                 behind whatever it sent before): the round trip in ms, or
//                 -1 (a local port has no far end; no answer in time)
//   system_serial_ops   the table of the local back-end this build was made with
#pragma once

#include <cstddef>
#include <cstdint>

// Settable parameters: parity, baud, data bits and stop bits.
constexpr std::uint32_t CAP_PARAMS_LINE = 0xF;
constexpr std::uint16_t CAP_DATA_8 = 0x8;
constexpr std::uint16_t CAP_STOP_1 = 0x1;
constexpr std::uint16_t CAP_PARITY_NONE = 0x100;
constexpr std::uint32_t CAP_TOTAL_TIMEOUTS = 0x40;
constexpr std::uint32_t CAP_INTERVAL_TIMEOUTS = 0x80;

struct port_caps {
  std::uint32_t settable_params;
  std::uint16_t settable_data;
  std::uint16_t settable_stop_parity;
  std::uint32_t prov_capabilities;
  std::uint32_t settable_baud;  // baud_entry::settable bits of the rates it takes
  // Not 0 when the rates missing from settable_baud are known to fail before
  // any is tried: the back-end's code whose text says why.
  int rate_refusal = 0;
};

// What a termios port, and a network port set up like one, can be set to:
// parity, baud, data bits, stop bits, handshaking; 5 to 8 data bits; 1 or 2
// stop bits with no, odd or even parity; DTR/DSR, RTS/CTS, total and interval
// time-outs. The rates are the back-end's own.
inline constexpr port_caps TERMIOS_LIKE_CAPS = {0x7F, 0x000F, 0x0705, 0x00C3, 0, 0};

struct line_settings {
  long baud;
  int data_bits;      // 5 to 8
  int stop_bits;      // 1 or 2
  bool parity;        // parity generated and checked
  bool flow_control;  // any hardware or software flow control
  bool strip_nul;     // received NUL bytes are discarded
};

// All in milliseconds. A read ends when its bytes have arrived or after
// read_multiplier x size + read_constant; a write gives up after
// write_multiplier x len + write_constant. An interval of 0 sets no limit
// between characters.
struct port_timeouts {
  unsigned read_interval;
  unsigned read_multiplier;
  unsigned read_constant;
  unsigned write_multiplier;
  unsigned write_constant;
};

struct serial_device;  // one open port, owned by the back-end

// Measured by the back-end, for the link to show.
struct port_facts {
  long round_trip_ms = -1;  // to a network port's server; -1 for a local port
  char peer[300] = "";      // "host:port" of that server
  bool new_session = true;  // the connection began with the last open or reopen
  // What an answer takes on the link as followed through the session: the
  // smoothed round trip and four deviations, not backed off; -1 for a local
  // port.
  long answer_ms = -1;
};

struct serial_ops {
  serial_device* (*open)(const char* name, int* error);
  serial_device* (*reopen)(serial_device* dev, const char* name, int* error);
  bool (*get_caps)(serial_device* dev, port_caps* caps);
  bool (*get_line)(serial_device* dev, line_settings* line);
  bool (*set_line)(serial_device* dev, const line_settings& line);
  bool (*set_timeouts)(serial_device* dev, const port_timeouts& timeouts);
  bool (*purge)(serial_device* dev);
  bool (*read)(serial_device* dev, void* buf, int size, int* got);
  bool (*write)(serial_device* dev, const void* buf, int len, int* sent);
  void (*close)(serial_device* dev);
  void (*facts)(serial_device* dev, port_facts* facts);
  int (*last_error)(serial_device* dev);
  void (*error_text)(int code, char* buf, std::size_t size);
  void (*pause_ms)(unsigned ms);
  bool (*gone)(int code);
  long (*probe)(serial_device* dev, int limit_ms);
};

const serial_ops& system_serial_ops();
