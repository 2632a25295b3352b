// Stand-in serial back-ends for tests and fuzz targets.
//
// A test or fuzz target that plays the device itself writes only the
// operations it cares about (open, read, write, ...) and takes the rest from
// a port that can be set to everything the link asks for: full capabilities,
// 19200 8N1 as its current line, and set-up calls that always succeed.
//
//   played_port    the operations a stand-in plays itself
//   capable_port   a whole serial_ops table of them over the capable defaults
//   next_reply     a read's bytes from a list of replies, one entry a read
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "serial_platform.h"

// The operations a stand-in plays itself; each one left empty is the
// capable port's.
struct played_port {
  decltype(serial_ops::open) open = nullptr;                  // opens nothing
  decltype(serial_ops::set_timeouts) set_timeouts = nullptr;  // succeeds
  decltype(serial_ops::read) read = nullptr;                  // gets nothing
  decltype(serial_ops::write) write = nullptr;                // sends all
  decltype(serial_ops::close) close = nullptr;                // does nothing
  decltype(serial_ops::last_error) last_error = nullptr;      // 0
  decltype(serial_ops::error_text) error_text = nullptr;      // strerror's text
  decltype(serial_ops::gone) gone = nullptr;                  // no code means gone
};

// A table of `played` over a port whose get_caps reports all that the link
// checks for, whose get_line is 19200 8N1 and whose set_line, set_timeouts
// and purge succeed; pause_ms does not wait. Its reopen closes and opens
// with the played operations, as a local port's does.
serial_ops capable_port(const played_port& played);

// Takes the next of the replies (nothing once they are used up) as a read
// of at most size bytes would get it.
inline bool next_reply(std::deque<std::string>& replies, void* buf, int size, int* got) {
  *got = 0;
  if (replies.empty()) return true;
  const std::string reply = replies.front();
  replies.pop_front();
  *got = std::min(size, static_cast<int>(reply.size()));
  std::memcpy(buf, reply.data(), static_cast<std::size_t>(*got));
  return true;
}
