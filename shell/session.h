// The interactive session: the start-up text, then the "Command> " prompt on
// standard input until exit or end of input, every command run on the state
// the caller owns.
//
//   session_options  what the command line changes about the session
//   run_session      the whole session; the program's exit status
#pragma once

#include "commands.h"

struct session_options {
  bool line_editing = false;   // standard input is a terminal: edit lines
  bool exit_on_error = false;  // the first failed command ends the run
};

int run_session(shell_state& state, const session_options& options = {});
