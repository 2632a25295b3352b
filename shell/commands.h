// Running one command line: matching its first word and dispatching.
//
// The shell owns what the operator has loaded; each command is handed the
// parts it reads or changes.
//
//   shell_state       the configuration and the rule set of the session
//   run_command_line  run one command line against the session's state
#pragma once

#include "conf_rec.h"
#include "rule_rec.h"

struct shell_state {
  configuration conf;
  rule_set rules;
};

enum class shell_outcome { next_prompt, exit_program };

// Runs the command in line (no line feed; cut in place while parsing).
shell_outcome run_command_line(char* line, shell_state& state);
