/*
 * Reads one operator line from stdin; at end of input it tells a stop request from a true end,
 * clearing stdin's error after a stop.
 */
#include "operator_line.h"

#include <cstdio>
#include <cstring>

operator_line read_operator_line(connection& c, char* buf, std::size_t size) {
  if (std::fgets(buf, static_cast<int>(size), stdin) == nullptr) {
    if (!c.stops->asked()) return operator_line::end_of_input;
    std::clearerr(stdin);
    c.stop.why = stop_reason::interrupted;
    return operator_line::stopped;
  }
  // No newline means the line was cut; its rest is discarded.
  if (std::strchr(buf, '\n') == nullptr)
    for (int ch = std::getchar(); ch != '\n' && ch != EOF; ch = std::getchar()) {
    }
  return operator_line::answered;
}
