// The command line. None of the options changes the interactive default:
// with none, the prompt starts as it always has.
//
//   --help             the usage text; exit status 0
//   --version          the version; exit status 0
//   --port N=PATH      COMn opens PATH, as ZENTROVANE_COMn=PATH does (POSIX)
//   --exit-on-error    the first failed command ends the run with status 3;
//                      the end of input then ends it with 0
//   --trace FILE       append every byte on the line to FILE (also the
//                      environment variable ZENTROHOST_TRACE)
//   --reconnect-minutes N  how long a firmware update waits for a network
//                      link to come back (0 to 1440; 5 when not given)
//
// Anything else is a usage error: its message and the usage line on
// standard error, exit status 2.
//
//   desk_options   what the command line asked for
//   parse_options  read argv; false, with the message in error, when it cannot
//   apply_port_maps  make the --port mappings the ones COMn opens
#pragma once

#include <string>
#include <utility>
#include <vector>

inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_COMMAND_FAILED = 3;

struct desk_options {
  bool help = false;
  bool version = false;
  bool exit_on_error = false;
  std::string trace_path;
  long reconnect_minutes = 5;
  std::vector<std::pair<int, std::string>> port_maps;  // COM number, path
};

bool parse_options(int argc, const char* const* argv, desk_options& options, std::string& error);
extern const char* const usage_line;
extern const char* const usage_text;
bool apply_port_maps(const desk_options& options, std::string& error);
