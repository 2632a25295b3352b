/*
 * Turns a port word into a port_target: a URL goes to the network back-end, a path starting with
 * '/' (POSIX only) to the system one, and a COM number through its ZENTROVANE_COMn variable or the
 * platform's default device. The mappings live in the process environment, so map_com_port changes
 * what later resolve_port calls return. A URL whose parsed scheme is raw also yields the one rate
 * it fixes and the reason for it.
 */
#include "port_word.h"

#include <cstdlib>

#include "net_serial.h"
#include "net_url.h"
#include "text_parse.h"

int parse_com_port(const char* word) {
  long n = leading_number(word);
  // A word with no number of its own that begins with com in any case is read from its fourth
  // character, so "com7" gives 7; a result outside 1..HIGHEST_COM, such as 25, gives 0.
  if (n == 0 && is_prefix_nocase("com", word)) n = leading_number(word + 3);
  return (n >= 1 && n <= HIGHEST_COM) ? static_cast<int>(n) : 0;
}

std::string com_mapping_name(int number) { return "ZENTROVANE_COM" + std::to_string(number); }

std::string com_port_mapping(int number) {
  const char* mapped = std::getenv(com_mapping_name(number).c_str());
  return mapped != nullptr ? mapped : "";
}

bool map_com_port(int number, const std::string& value) {
#if defined(_WIN32)
  return _putenv_s(com_mapping_name(number).c_str(), value.c_str()) == 0;
#else
  // The final 1 replaces a mapping already set.
  return setenv(com_mapping_name(number).c_str(), value.c_str(), 1) == 0;
#endif
}

bool is_port_path(const char* word) {
#if defined(_WIN32)
  (void)word;
  return false;
#else
  return word[0] == '/';
#endif
}

bool is_network_port_name(const char* word) { return word != nullptr && has_url_scheme(word); }

port_target resolve_port(const char* word) {
  port_target t;
  if (word == nullptr) return t;
  if (is_network_port_name(word)) {
    t.kind = port_kind::network;
    t.opens = word;
  } else if (is_port_path(word)) {
    t.kind = port_kind::local;
    t.opens = word;
  } else if ((t.com_number = parse_com_port(word)) != 0) {
    const std::string mapped = com_port_mapping(t.com_number);
    const bool network = is_network_port_name(mapped.c_str());
#if defined(_WIN32)
    t.mapped = network;
    t.opens = network ? mapped : "COM" + std::to_string(t.com_number);
#else
    t.mapped = !mapped.empty();
    t.opens = t.mapped ? mapped : "/dev/ttyS" + std::to_string(t.com_number - 1);
#endif
    t.kind = network ? port_kind::network : port_kind::local;
  } else {
    // Kind none with no back-end table.
    return t;
  }
  t.ops = t.kind == port_kind::network ? &network_serial_ops() : &system_serial_ops();
  port_url url;
  char error[400];
  // A URL that fails to parse, or any other scheme, leaves fixed_rate 0: any rate.
  if (t.kind == port_kind::network && parse_port_url(t.opens.c_str(), &url, error, sizeof error) &&
      url.scheme == net_scheme::raw) {
    t.fixed_rate = url.rate;
    t.fixed_rate_reason = socket_rate_reason(url.rate);
  }
  return t;
}
