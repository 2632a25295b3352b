// The interactive session: the start-up text, then the "Command> " prompt on
// standard input until exit or end of input, every command run on the one
// connection the caller owns.
//
//   run_session  the whole session; the program's exit status
#pragma once

#include "connection.h"

int run_session(connection& conn);
