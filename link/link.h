// The connection's device-level operations: the connect handshake, the baud
// change, closing and the serial loop-back test. Each takes the connection
// (connection.h) and works through its port (serial_port.h); a read that
// loses the device makes each of them return at once, printing nothing more.
//
//   connect_device    open COM<com_port> at a rate and run the version handshake
//   connect_device_at the same on a port named "COMn" or by its device path
//   change_baud       move an open connection to another rate (c.line.baud
//                     tells whether it did)
//   close_connection  close the port, not connected (prints nothing)
//   serial_test       the "serialtest" loop-back exchange; whether it passed
//   hexdump           show received bytes in hexadecimal and as characters
//                     (opts picks the heading; a ruler every `every` lines)
#pragma once

#include <cstdio>

#include "connection.h"

// The values connect_device returns; the reopen after a baud change gives
// the same ones.
enum connect_result : int {
  CONNECT_OK = 0,
  CONNECT_ALREADY = 1,
  CONNECT_OPEN_FAILED = 2,
  CONNECT_NO_BANNER = 3,    // the interrupt and version command failed or no product name came
  CONNECT_OLD_VERSION = 4,  // no version, or one below the minimum
  CONNECT_CR_FAILED = 7,
  CONNECT_NO_PROMPT = 8,
  CONNECT_STOPPED = -1,  // the device lost or the operator interrupted
};

// Reply windows of the console, in milliseconds.
constexpr int CONSOLE_REPLY_MS = 2000;        // the version banner, the prompt after a rate change
constexpr int CONSOLE_DRAIN_MS = 100;         // one read of the drain before connecting
constexpr int CONSOLE_DRAIN_LIMIT_MS = 2000;  // the drain gives up after this
constexpr int ECHO_REPLY_MS = 1000;           // the serial test's banner and every echo

connect_result connect_device(connection& c, int com_port, long baud);
connect_result connect_device_at(connection& c, const char* port, long baud);
void change_baud(connection& c, long baud);
void close_connection(connection& c);
bool serial_test(connection& c, int code, const char* text);
void hexdump(FILE* file, int opts, const char* label, const void* buf, int len, int every);
