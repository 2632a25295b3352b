// Getting a network port back after its connection was cut in the middle
// of a firmware update.
//
// The device sits in its loader behind the server and keeps what it has:
// only the connection went. The same server is tried a few times, each try
// shown, with a growing pause before it (reconnect_pause_ms); a Ctrl-C
// during a pause or a try stops at once. Once the port is open again at the
// loader's rate, the update sends again the record whose answer did not
// come. A local port is never tried again: its device is gone.
//
//   RECONNECT_TRIES     how many times the server is tried
//   reconnect_pause_ms  the pause before a try (from 1), growing, capped
//   reconnect_outcome   what the tries came to
//   reconnect           the tries on the connection's port (closed on return
//                       unless reconnected); the loss that started them is
//                       left in the connection when they all failed
#pragma once

#include "connection.h"

constexpr int RECONNECT_TRIES = 5;

constexpr int reconnect_pause_ms(int attempt) {
  // 0.5 s, then doubling: 0.5, 1, 2, 4, 8 s, never beyond 8 s.
  int pause = 500;
  for (int i = 1; i < attempt && pause < 8000; ++i) pause *= 2;
  return pause < 8000 ? pause : 8000;
}

enum class reconnect_outcome { reconnected, gave_up, interrupted };

reconnect_outcome reconnect(connection& c, long baud);
