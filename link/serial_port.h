// The serial port of a connection.
//
// Every operation acts on the connection's open device through its back-end
// table; the name passed along (normally the connection's port_name) is the
// one the messages show. Failures print their own message on standard output
// and return a negative port_result. A failing read prints nothing: it marks
// the device lost (connection.h) and returns -1, and its caller stops. A write
// that fails because the device went away marks it lost after its message.
// A Ctrl-C or a request to end stops a read or write the same way, marked
// as interrupted, before or while it waits.
//
//   open_port         open and set up 8N1 at a table rate, time-outs, purge;
//                     a Ctrl-C while a network port opens stops the link
//                     there (interrupted), with no message of its own
//   open_port_named   open_port on a name ("COMn" or a path), which becomes the
//                     connection's port name: its one writer
//   open_port_number  open_port_named on "COM<n>"
//   reopen_port       the connection's port again at another rate (the
//                     back-end's reopen: a network port keeps its session);
//                     keep_input leaves a network port's received bytes
//                     unpurged (a purge there cannot tell bytes sent before a
//                     device's restart from bytes after it)
//   com_name          "COM<n>" for a port number
//   set_comm_prop     check the port's capabilities and set the line; a
//                     network port's first setting shows its round trip
//   rate_refused      whether the port's capabilities refuse a rate before
//                     anything is tried (caps as read, or nullptr to read
//                     them); the reason is then in the connection's error_text
//   write_port        send len bytes; len on success, <= 0 on failure
//   read_port         wait until size bytes or the time-out window; count read
//   purge_port        discard the input not yet read
//   drain_port        read windows of size bytes into buf until one brings
//                     nothing or limit_ms passed, then purge (not when stopped)
//   probe_port        a network port's cheap exchange with its server: the
//                     round trip in ms; -1 for a local port or no answer (a
//                     Ctrl-C or a lost connection stops the link as a read does)
//   close_port        release the port (nothing when already closed)
//   port_error        the code of the port's last failure; with no port
//                     open, why the last open failed
//   sys_error_text    the text of port_error's code
//   print_rate_refusal  the one message for a rate a port cannot take
//   char_time_ms      one 10-bit character at a rate, in whole milliseconds
//   write_time_ms     the write allowance per byte at a rate
#pragma once

#include <cstdio>

#include "connection.h"

// The values are printed by the callers' messages; some are shared.
enum port_result : int {
  PORT_OK = 0,
  PORT_NO_NAME = -1,       // a null port name
  PORT_BAD_LENGTH = -1,    // write_port of len <= 0 (shares -1)
  PORT_NO_BUFFER = -2,     // write_port of a null buffer
  PORT_OPEN_FAILED = -2,   // open_port: the system refused the port
  PORT_BAD_RATE = -2,      // set_comm_prop: no table rate
  PORT_SETUP_FAILED = -3,  // open_port: set_comm_prop failed
  PORT_WRITE_FAILED = -3,  // write_port: an error or fewer bytes sent
  PORT_NO_CAPS = -4,
  PORT_NO_LINE_PARAMS = -7,
  PORT_NO_8_DATA = -9,
  PORT_NO_1_STOP_NO_PARITY = -10,
  PORT_NO_TIMEOUT_CAPS = -11,
  PORT_GET_LINE_FAILED = -12,
  PORT_SET_LINE_FAILED = -13,
  PORT_SET_TIMEOUTS_FAILED = -14,
  PORT_STOPPED = -1,  // read_port or write_port on a stopped link (shares -1)
};

// A character is 10 bits on the line (start, 8 data, stop): 10000 / baud
// whole milliseconds. Writes are allowed two character times a byte, taken
// as 20000 / baud, plus a constant; reads get their window plus a slack.
constexpr long CHAR_BIT_MS = 10 * 1000;
constexpr unsigned WRITE_CONSTANT_MS = 10;
constexpr unsigned READ_CONSTANT_MS = 1;  // until the first read sets its own
constexpr unsigned READ_SLACK_MS = 10;

constexpr unsigned char_time_ms(long baud) {
  return baud > 0 ? static_cast<unsigned>(CHAR_BIT_MS / baud) : 0;
}
constexpr unsigned write_time_ms(long baud) {
  return baud > 0 ? static_cast<unsigned>(2 * CHAR_BIT_MS / baud) : 0;
}

port_result open_port(connection& c, const char* port, long baud);
port_result open_port_named(connection& c, const char* name, long baud);
port_result open_port_number(connection& c, int number, long baud);
port_result reopen_port(connection& c, long baud, bool keep_input = false);

struct com_name_text {
  char text[16];
};
inline com_name_text com_name(int number) {
  com_name_text n;
  std::snprintf(n.text, sizeof n.text, "COM%d", number);
  return n;
}
port_result set_comm_prop(connection& c, const char* port, long baud);
int write_port(connection& c, const char* port, const void* buf, int len);
int read_port(connection& c, const char* port, void* buf, int size, int timeout);
bool rate_refused(connection& c, const port_caps* known, long baud);
void purge_port(connection& c);
void drain_port(connection& c, void* buf, int size, int read_ms, long limit_ms);
long probe_port(connection& c, int limit_ms);
void close_port(connection& c);
int port_error(const connection& c);
const char* sys_error_text(connection& c);
void print_rate_refusal(const char* port, long baud, const char* reason);
