/*
 * Builds the order of rates, the given first rate ahead of the rest of link_bauds, and tries each
 * with connect_device_at. Only CONNECT_NO_BANNER moves on to the next rate; any other result
 * returns at once.
 */
#include "connect_auto.h"

#include <cstdio>
#include <iterator>

#include "baud_table.h"
#include "device_protocol.h"

connect_result connect_auto(connection& c, const char* port, long first) {
  long order[std::size(link_bauds)];
  std::size_t count = 0;
  // A first rate outside the table, such as 0, is simply not tried.
  if (is_link_baud(first)) order[count++] = first;
  for (long rate : link_bauds)
    if (rate != first) order[count++] = rate;

  char tried[sizeof LINK_BAUDS_TEXT + 8] = "";
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const connect_result r = connect_device_at(c, port, order[i]);
    if (r == CONNECT_OK) {
      std::printf("Found the %s at %ld baud\n", DEV_PRODUCT, order[i]);
      return r;
    }
    // Only silence or a garbled banner says the rate may be wrong.
    if (r != CONNECT_NO_BANNER) return r;
    used += static_cast<std::size_t>(
        std::snprintf(tried + used, sizeof tried - used, "%s%ld", used == 0 ? "" : " ", order[i]));
  }
  std::printf("\a\aError: no answer from the %s at any rate tried: %s\n", DEV_PRODUCT, tried);
  return CONNECT_NO_BANNER;
}
