// The network back-end's failures. A code is the socket layer's own (errno,
// or WSAGetLastError on Windows, above 0) or one of the back-end's (below 0),
// each of which keeps its own text: a message about one failure never shows
// the text of another. A failure is noted on the port it happened on, and
// an operation that succeeds there clears it: a code the port gives is
// always its latest operation's. A time-out of the back-end's own is never a
// socket's time-out code, which says the connection is lost.
//
//   net_own_code      the back-end's own failures
//   record_failure    note a failure's code as the port's last one; false
//   record_success    the port's last operation succeeded: no failure; true
//   own_text          set an own code's text (printf-style)
//   record_own        own_text, and note the code as the port's last
//                     failure; false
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
  NET_NO_PROBE_ANSWER = -8,  // the server did not answer a probe in time
  NET_SEND_STALLED = -9,     // the server took no more bytes within a write's time
};
inline constexpr int NET_OWN_CODES = 9;

struct net_port;

bool record_failure(net_port& p, int code);
bool record_success(net_port& p);
#if defined(__GNUC__)
#define NET_PRINTF_LIKE(text_arg, first_arg) __attribute__((format(printf, text_arg, first_arg)))
#else
#define NET_PRINTF_LIKE(text_arg, first_arg)
#endif
void own_text(net_own_code code, const char* format, ...) NET_PRINTF_LIKE(2, 3);
bool record_own(net_port& p, net_own_code code, const char* format, ...) NET_PRINTF_LIKE(3, 4);
void failure_text(int code, char* buf, std::size_t size);
