// Running one command line: matching its first word and dispatching. The
// commands that use the device get the shell's connection; when one of them
// lost the device, the dispatch ends the process as a failed read always
// has: its message on standard error, a 5-second pause, abort.
//
//   run_command_line    run one command on the connection
//   end_if_device_lost  the fatal exit, when a read lost the device
#pragma once

#include "connection.h"

enum class shell_outcome { next_prompt, exit_program };

// Runs the command in line (no line feed; cut in place while parsing).
shell_outcome run_command_line(connection& conn, char* line);

// Returns when the device is not lost; otherwise never.
void end_if_device_lost(const connection& conn);
