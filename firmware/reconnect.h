// Getting a network link back in the middle of a firmware update.
//
// The device sits in its loader behind the server and keeps what it has:
// only the link went. The same port is tried again and again, each try
// shown with the time waited so far, after a pause that grows from half a
// second to at most eight (reconnect_pause_ms), until the budget of time
// without a record getting through is spent. A Ctrl-C during a pause or a
// try stops at once.
//
//   reconnect_pause_ms  the pause before a try (from 1), growing, capped
//   link_outage         when the link was first lost since the last record
//                       got through (-1: it has not been)
//   wait_for_link       the tries: done (back), nothing (budget spent) or
//                       interrupted
#pragma once

#include "record_exchange.h"

constexpr long reconnect_pause_ms(int attempt) {
  // 0.5 s, then doubling: 0.5, 1, 2, 4, 8 s, never beyond 8 s.
  long pause = 500;
  for (int i = 1; i < attempt && pause < 8000; ++i) pause *= 2;
  return pause < 8000 ? pause : 8000;
}

struct link_outage {
  long since_ms = -1;
};

link_io wait_for_link(record_link& link, link_outage& outage, long budget_ms);
