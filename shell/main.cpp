// zentrohost: prepares and maintains a Zentrovane digipeater from the
// console. Reads commands at the prompt until exit or end of input; the
// connection to the device lives here, on the system's serial ports.
#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "commands.h"
#include "interrupt.h"
#include "session.h"

int main() {
#if defined(_WIN32)
  // The texts carry their own line ends: no "\r" added before each "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  interrupts_install();
  shell_state state;
  return run_session(state);  // the port, if open, is released on the way out
}
