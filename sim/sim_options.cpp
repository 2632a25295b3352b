/*
 * Collects command-line options into one map keyed by option name, accepting only names found in
 * the console's table or a side's table, and the play functions later read them by name through
 * typed getters that fall back to a default when the option was not given. parse_sim_options must
 * run before any getter, and an option given twice keeps its last value. The usage text walks the
 * same tables.
 */
#include "sim_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sides.h"
#include "text_parse.h"

namespace {

// Option name to its raw argument text; a flag stores an empty string, so its presence alone
// counts.
std::map<std::string, std::string> given;

// The console's table is searched first, then each side's in sim_sides order, so a name in two
// tables resolves to the earlier one.
const sim_option* find_option(const char* name) {
  for (const sim_option* o = console_options; o->name != nullptr; ++o)
    if (std::strcmp(o->name, name) == 0) return o;
  for (const sim_side* s = sim_sides; s->command != nullptr; ++s)
    for (const sim_option* o = s->options; o != nullptr && o->name != nullptr; ++o)
      if (std::strcmp(o->name, name) == 0) return o;
  return nullptr;
}

void print_rows(const sim_option* rows) {
  for (const sim_option* o = rows; o != nullptr && o->name != nullptr; ++o) {
    char left[64];
    std::snprintf(left, sizeof left, "--%s%s%s", o->name, o->arg ? " " : "", o->arg ? o->arg : "");
    std::printf("  %-26s %s\n", left, o->help);
  }
}

}  // namespace

bool parse_sim_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) != 0) {
      std::fprintf(stderr, "zentrosim: unexpected argument %s\n", argv[i]);
      return false;
    }
    const sim_option* o = find_option(argv[i] + 2);
    if (o == nullptr) {
      std::fprintf(stderr, "zentrosim: unknown option %s\n", argv[i]);
      return false;
    }
    // An option that takes an argument swallows the next word even if it starts with "--";
    // "--name=value" is one unknown name.
    if (o->arg == nullptr) {
      given[o->name] = "";
    } else if (i + 1 < argc) {
      given[o->name] = argv[++i];
    } else {
      std::fprintf(stderr, "zentrosim: option %s needs %s\n", argv[i], o->arg);
      return false;
    }
  }
  return true;
}

bool sim_flag(const char* name) { return given.count(name) != 0; }

long sim_number(const char* name, long fallback) {
  auto it = given.find(name);
  // Base 0: "0x41" is 65, "010" is 8, trailing text is ignored and a word with no number reads as
  // 0.
  return it == given.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 0);
}

std::string sim_text(const char* name, const std::string& fallback) {
  auto it = given.find(name);
  return it == given.end() ? fallback : it->second;
}

std::string sim_bytes(const char* name, const std::string& fallback) {
  auto it = given.find(name);
  if (it == given.end()) return fallback;
  const std::string& in = it->second;
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A lone backslash at the end is kept as it is.
    if (in[i] != '\\' || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    char c = in[++i];
    switch (c) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x': {
        int value = 0, digits = 0;
        // At most two hex digits: "\x5" gives 0x05, "\x056" gives 0x05 then '6', and "\x" alone
        // gives a zero byte; an unknown escape keeps its letter without the backslash.
        while (digits < 2 && i + 1 < in.size() && hex_digit(in[i + 1]) >= 0) {
          value = value * 16 + hex_digit(in[++i]);
          ++digits;
        }
        out += static_cast<char>(value);
        break;
      }
      default: out += c; break;
    }
  }
  return out;
}

void print_sim_usage() {
  std::printf(
      "Usage: zentrosim [options]\n"
      "Plays a Zentrovane on a new pseudo-terminal and prints its path.\n"
      "The line is honest about rates: while the utility's port runs at another rate\n"
      "than the device's (--rate, then \"host N\"; the loader after \"reset\" runs at\n"
      "19200), every byte but the line ends crosses garbled, both ways, and the\n"
      "device answers the noise as an unknown command.\n\n");
  print_rows(console_options);
  for (const sim_side* s = sim_sides; s->command != nullptr; ++s) {
    // A side with no option table, or an empty one, gets no section.
    if (s->options == nullptr || s->options->name == nullptr) continue;
    std::printf("\nAfter \"%s\":\n", s->command);
    print_rows(s->options);
  }
}
