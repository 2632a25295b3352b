/*
 * Prints one-line rate hints after the device gave no answer, but only when standard input is a
 * terminal, so piped sessions keep their old output; hint_firmware_rate also stays quiet when the
 * rate left at is unknown (0) or already the loader's.
 */
#include "rate_hint.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

#include "device_protocol.h"

namespace {

bool at_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

}  // namespace

void hint_other_rate(const char* port, long tried, long suggested) {
  if (!at_terminal()) return;
  std::printf(
      "\tNo answer at all at %ld baud: the device may run at another rate; try e.g. "
      "connect %s %ld\n",
      tried, port, suggested);
}

void hint_firmware_rate(const char* port, long left_at) {
  if (!at_terminal() || left_at == 0 || left_at == FW_LOADER_RATE) return;
  std::printf(
      "\tThis session left the device at %ld baud and the update talks at %ld: move it there "
      "first with connect %s %ld, baud %ld, disconnect\n",
      left_at, FW_LOADER_RATE, port, left_at, FW_LOADER_RATE);
}
