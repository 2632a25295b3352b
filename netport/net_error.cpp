/*
 * Own codes keep their texts in a fixed table, one slot per code, while each outcome is noted on
 * the port's failure field; failure_text gives a stored text or asks the socket layer.
 */
#include "net_error.h"

#include <cstdarg>
#include <cstdio>

#include "net_port.h"
#include "net_socket.h"

namespace {

char own_texts[NET_OWN_CODES][512] = {};

}  // namespace

bool record_failure(net_port& p, int code) {
  p.failure = code;
  return false;
}

bool record_success(net_port& p) {
  p.failure = 0;
  return true;
}

void own_text(net_own_code code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Code -1 fills slot 0 and code -9 slot 8; a longer text is cut to fit 512 bytes.
  std::vsnprintf(own_texts[-code - 1], sizeof own_texts[0], format, args);
  va_end(args);
}

bool record_own(net_port& p, net_own_code code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(own_texts[-code - 1], sizeof own_texts[0], format, args);
  va_end(args);
  return record_failure(p, code);
}

void failure_text(int code, char* buf, std::size_t size) {
  if (code < 0 && code >= -NET_OWN_CODES)
    std::snprintf(buf, size, "%s", own_texts[-code - 1]);
  else
    net_error_text(code, buf, size);
}
