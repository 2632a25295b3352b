/*
 * Turns argv into desk_options, then puts the --port mappings into effect: main runs parse_options
 * and then apply_port_maps. A false from either leaves its message in error for the usage report
 * and status 2. A repeated --trace or --reconnect-minutes replaces the earlier value, while each
 * --port adds one more mapping.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

#include "port_word.h"

const char* const usage_line =
    "Usage: zentrohost [--port N=PATH]... [--exit-on-error] [--trace FILE] [--reconnect-minutes "
    "N]\n"
    "                  [--help] [--version]\n";

const char* const usage_text =
    "Prepares and maintains a Zentrovane APRS digipeater on a serial port. Commands are read\n"
    "at the \"Command> \" prompt (\"help\" lists them), from a terminal or piped in.\n"
    "\n"
    "  --port N=PATH     COMN opens the device PATH (the same as ZENTROVANE_COMN=PATH);\n"
    "                    PATH may be rfc2217://HOST:PORT or socket://HOST:PORT[?rate=N]\n"
    "  --exit-on-error   end at the first failed command with exit status 3; the end of\n"
    "                    the input then ends the run with status 0\n"
    "  --trace FILE      append every byte sent and received on the port to FILE, with\n"
    "                    its time (also ZENTROHOST_TRACE=FILE)\n"
    "  --reconnect-minutes N  how long a firmware update over a network port waits for\n"
    "                    a lost link to come back, from 0 to 1440 minutes (default 5)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 after \"exit\"; 1 at the end of the input (0 with --exit-on-error);\n"
    "2 for a wrong command line; 3 when a command failed under --exit-on-error.\n";

namespace {

// "N=PATH" with N a COM number in 1..20 and a non-empty path.
bool parse_port_map(const char* text, desk_options& options, std::string& error) {
  const char* equals = std::strchr(text, '=');
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // The number must stop exactly at the '=': "3x=/dev/ttyS0" leaves strtol at 'x' and is refused,
  // and "=PATH" reads 0 and fails the range.
  if (equals == nullptr || end != equals || n < 1 || n > HIGHEST_COM || equals[1] == '\0') {
    error = std::string("--port wants N=PATH with N in 1..20: ") + text;
    return false;
  }
  // A number given twice gives two entries, handed on in the order given.
  options.port_maps.emplace_back(static_cast<int>(n), equals + 1);
  return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, desk_options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // "--name=value" and "--name value" both give the value.
    std::string name = arg;
    const char* value = nullptr;
    // Only a word starting with "--" is split, at its first '=': "--port=3=/dev/ttyS0" gives the
    // value "3=/dev/ttyS0", and "--trace=" gives an empty one.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg + eq + 1;
      name.resize(eq);
    }
    const bool takes_value = name == "--port" || name == "--trace" || name == "--reconnect-minutes";
    if (takes_value && value == nullptr) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next word is taken as it stands, even one starting with "--": "--trace --help" traces
      // to a file named --help.
      value = argv[++i];
    } else if (!takes_value && value != nullptr) {
      error = "option " + name + " takes no value";
      return false;
    }
    if (name == "--help" || name == "-h")
      options.help = true;
    else if (name == "--version")
      options.version = true;
    else if (name == "--exit-on-error")
      options.exit_on_error = true;
    else if (name == "--trace")
      options.trace_path = value;
    else if (name == "--reconnect-minutes") {
      char* end = nullptr;
      const long minutes = std::strtol(value, &end, 10);
      // Refuses an empty number, trailing text such as "5m", and anything past 1440; main turns
      // 1440 minutes into 86,400,000 ms.
      if (end == value || *end != '\0' || minutes < 0 || minutes > 1440) {
        error =
            std::string("--reconnect-minutes wants a number of minutes from 0 to 1440: ") + value;
        return false;
      }
      options.reconnect_minutes = minutes;
    } else if (name == "--port") {
      if (!parse_port_map(value, options, error)) return false;
    } else {
      // A bare word such as COM3 lands here too; the whole argument, its '=' part included, goes
      // into the message.
      error = std::string("unknown option: ") + arg;
      return false;
    }
  }
  // The environment is read only when no --trace gave a non-empty path.
  if (options.trace_path.empty())
    if (const char* path = std::getenv("ZENTROHOST_TRACE")) options.trace_path = path;
  return true;
}

// Stops at the first mapping that fails; the ones before it were already passed to map_com_port.
bool apply_port_maps(const desk_options& options, std::string& error) {
  // The resolver reads the mapping where the operator would set it.
  for (const auto& [number, path] : options.port_maps) {
#if defined(_WIN32)
    // A Windows COM number is its own port: only a network port maps to one.
    if (!is_network_port_name(path.c_str())) {
      error = "--port is not needed on Windows: \"connect\" takes the COM number itself";
      return false;
    }
#endif
    if (!map_com_port(number, path)) {
      error = "cannot set " + com_mapping_name(number);
      return false;
    }
  }
  return true;
}
