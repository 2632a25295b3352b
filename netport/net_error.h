// The network back-end's failures. A code is the socket layer's own (errno,
// or WSAGetLastError on Windows, above 0) or one of the back-end's (below 0),
// each of which keeps its own text: a message about one failure never shows
// the text of another.
//
//   net_own_code      the back-end's own failures
//   record_failure    note a failure's code as the last one; false
//   own_text          set an own code's text (printf-style)
//   record_own        own_text, and note the code as the last failure; false
//   last_failure      the code noted last
//   failure_text      the text of any code
#pragma once

#include <cstddef>

enum net_own_code : int {
  NET_BAD_NAME = -1,         // the URL is malformed
  NET_LOOKUP = -2,           // the host name does not resolve
  NET_NOT_RFC2217 = -3,      // the server does not speak the COM-PORT-OPTION
  NET_REFUSED_SETTING = -4,  // the server set something else than asked
  NET_NO_ANSWER = -5,        // the server did not answer a setting
  NET_CLOSED = -6,           // the server closed the connection
  NET_RAW_RATE = -7,         // a socket:// port asked for a rate it cannot take
};
inline constexpr int NET_OWN_CODES = 7;

bool record_failure(int code);
#if defined(__GNUC__)
#define NET_PRINTF_LIKE __attribute__((format(printf, 2, 3)))
#else
#define NET_PRINTF_LIKE
#endif
void own_text(net_own_code code, const char* format, ...) NET_PRINTF_LIKE;
bool record_own(net_own_code code, const char* format, ...) NET_PRINTF_LIKE;
int last_failure();
void failure_text(int code, char* buf, std::size_t size);
