// The interactive session: the start-up text, then the "Command> " prompt on
// standard input until exit or end of input, every command run on the state
// the caller owns.
//
//   run_session  the whole session; the program's exit status
#pragma once

#include "commands.h"

int run_session(shell_state& state);
