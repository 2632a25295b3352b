#include "session.h"

#include <cstdio>
#include <cstring>

#include "cmd_table.h"
#include "commands.h"
#include "line_editor.h"
#include "line_input.h"
#include "options.h"
#include "version.h"

namespace {

constexpr std::size_t LINE_SIZE = 256;
constexpr int ENDED_BY_SIGNAL = 128;  // plus the signal's number, as shells report it

void strip_line_feed(char* line) {
  std::size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
}

}  // namespace

int run_session(shell_state& state, const session_options& options) {
  char cmd_line[LINE_SIZE];
  char prev_line[LINE_SIZE] = "";

  std::printf("Zentrovane PC Host Digi Utility %s for the Zentrovane APRS digipeater\n",
              UTILITY_VERSION);
  std::printf("Configures, tests and updates the device on a serial port.\n");
  help_summary(state.conf);
  std::printf("\n");

  const stop_source& stops = *state.link.stops;
  command_input input(options.line_editing);
  for (;;) {
    if (stops.end() != 0) return ENDED_BY_SIGNAL + stops.end();
    stops.take_ctrl_c();  // one that came while a command ran is spent
    line_status st = input.read("Command> ", cmd_line, sizeof cmd_line);
    if (st == line_status::end_of_input) {
      std::printf("\n");
      return options.exit_on_error ? 0 : 1;
    }
    if (st == line_status::interrupted) {  // as a shell does: a fresh prompt
      std::printf("\n");
      continue;
    }
    // A Ctrl-C that came just before the wait began could not break into it:
    // it is spent, not left to cancel the command now typed.
    stops.take_ctrl_c();
    if (st == line_status::too_long) {
      std::printf("\a\aError: command line too long (more than %zu characters)\n", LINE_SIZE - 1);
      if (options.exit_on_error) return EXIT_COMMAND_FAILED;
      continue;
    }
    if (std::strcmp(cmd_line, "\n") == 0) continue;
    strip_line_feed(cmd_line);
    if (cmd_line[0] == '.')
      std::memcpy(cmd_line, prev_line, sizeof cmd_line);
    else
      std::memcpy(prev_line, cmd_line, sizeof prev_line);
    const shell_outcome outcome = run_command_line(state, cmd_line);
    if (outcome == shell_outcome::exit_program) return 0;
    if (outcome == shell_outcome::failed && options.exit_on_error) return EXIT_COMMAND_FAILED;
  }
}
