// zentrohost: prepares and maintains a Zentrovane digipeater from the
// console. Reads commands at the prompt until exit or end of input; the
// connection to the device lives here, on the system's serial ports.
#include <cstdio>
#include <string>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "commands.h"
#include "interrupt.h"
#include "options.h"
#include "session.h"
#include "trace.h"
#include "version.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The texts carry their own line ends: no "\r" added before each "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  desk_options options;
  std::string error;
  if (!parse_options(argc, argv, options, error) || !apply_port_maps(options, error)) {
    std::fprintf(stderr, "zentrohost: %s\n%s", error.c_str(), usage_line);
    return EXIT_USAGE;
  }
  if (options.help) {
    std::printf("%s\n%s", usage_line, usage_text);
    return 0;
  }
  if (options.version) {
    std::printf("zentrohost %s\n", UTILITY_VERSION);
    return 0;
  }

  interrupts_install();
  shell_state state;
  state.reconnect_budget_ms = options.reconnect_minutes * 60 * 1000;
  trace_sink trace;
  if (!options.trace_path.empty() && trace.open(options.trace_path.c_str()))
    state.link.trace = &trace;
  session_options session;
  session.exit_on_error = options.exit_on_error;
#if !defined(_WIN32)
  session.line_editing = isatty(STDIN_FILENO) != 0;
#endif
  return run_session(state, session);  // the port, if open, is released on the way out
}
