// "connect PORT auto": find the rate the device runs at.
//
// An operator who does not know the device's rate would otherwise try the
// rates one "connect" at a time. Each rate the device can run at is tried
// with the ordinary handshake, its windows and its messages, the loaded
// configuration's rate first, until one answers. A port that does not open,
// a device that answers with a version too old, a Ctrl-C or a lost device
// end the search at once; silence or garbage at every rate ends it with
// the list of rates tried. At most one drain and one reply window a rate.
//
//   AUTO_RATE_WORD  the word that asks for the search instead of a rate
//   connect_auto    the search on a port named "COMn", by path or network name
#pragma once

#include "link.h"

inline constexpr const char AUTO_RATE_WORD[] = "auto";

// first: the rate to try before the others (the configuration's); the result
// of the attempt that ended the search, CONNECT_NO_BANNER when none answered.
connect_result connect_auto(connection& c, const char* port, long first);
