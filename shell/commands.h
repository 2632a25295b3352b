// Running one command line: matching its first word and dispatching.
//
// The shell owns the session's state: the connection, and what the operator
// has loaded. Each command is handed the parts it reads or changes. When a
// command stopped on the link, the dispatch settles it: a lost device's
// message goes to standard error, an interrupted command is named, and the
// port is closed. What the operator loaded stays; the prompt comes back.
//
//   shell_state         the connection, configuration and rule set of the
//                       session, and the files they were read from
//   run_command_line    run one command line against the session's state
//   settle_link         close the port after a command that stopped on it
#pragma once

#include <string>

#include "conf_rec.h"
#include "connection.h"
#include "firmware.h"
#include "rule_rec.h"

// The file a configuration or rule set was last read from, and whether the
// latest run of its command failed (leaving the earlier one in place).
struct source_file {
  std::string name;
  bool last_run_failed = false;
};

struct shell_state {
  shell_state() = default;
  // A session on other serial ports than the system's (tests, fuzzing).
  explicit shell_state(const serial_ops& ops, const stop_source& stops = system_stops)
      : link(ops, calendar_seconds, stops) {}

  connection link;
  configuration conf;
  rule_set rules;
  source_file conf_file;
  source_file rules_file;
  // The rate this session last left the device at (a connect, a baud change,
  // a download's configuration, a firmware update); 0 while unknown.
  long device_rate = 0;
  // How long a firmware update waits for a lost network link.
  long reconnect_budget_ms = FW_RECONNECT_BUDGET_MS;
};

// failed: the command did not do what it was asked (the next prompt follows).
enum class shell_outcome { next_prompt, failed, exit_program };

// Runs the command in line (no line feed; cut in place while parsing).
shell_outcome run_command_line(shell_state& state, char* line);

// After a command: nothing when the link is fine; otherwise the report and
// the port closed, the connection ready for a new "connect".
void settle_link(connection& conn, const char* command);
