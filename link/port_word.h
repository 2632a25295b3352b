// What a port word opens: the one answer for connect, firmware, --port, the
// COM mappings and the port lists, and the one reader of ZENTROVANE_COMn.
//
// A port word names a port in one of three ways:
//   a network URL, rfc2217://HOST:PORT or socket://HOST:PORT (netport/);
//   a device path, on POSIX a name starting with '/';
//   a COM name, "3", "com3" or "COM3" (the number 1..HIGHEST_COM): what
//     ZENTROVANE_COMn maps COMn to (a path or a URL), else on POSIX the
//     device /dev/ttyS<n-1> and on Windows the COM port itself, where only a
//     URL may be mapped.
//
//   port_kind             a local port, a network port, or no port at all
//   port_target           the answer: the kind, the COM number, what the
//                         back-end opens, the table that opens it, and the
//                         one rate a port runs at when its name fixes it
//   resolve_port          the answer for a word
//   parse_com_port        the COM number a word names ("COM3x" -> 3); 0 when
//                         not 1..HIGHEST_COM
//   com_mapping_name      "ZENTROVANE_COMn", the variable that maps COMn
//   com_port_mapping      the value it holds, as given; empty when unset
//   map_com_port          set it (--port); false when the system refuses
//   is_port_path          whether a word is a device path
//   is_network_port_name  whether a word asks for the network (by its scheme,
//                         well formed or not)
#pragma once

#include <string>

#include "serial_platform.h"

inline constexpr int HIGHEST_COM = 20;

enum class port_kind { none, local, network };

struct port_target {
  port_kind kind = port_kind::none;
  int com_number = 0;               // the COM number the word named, 0 for a path or URL
  bool mapped = false;              // COMn opens what ZENTROVANE_COMn says
  std::string opens;                // the path, Windows COM name or URL the back-end opens
  const serial_ops* ops = nullptr;  // the back-end's table; nullptr for none
  long fixed_rate = 0;              // the one rate the port runs at (socket://); 0: any
  std::string fixed_rate_reason;    // why it takes no other, when fixed_rate is set
};

port_target resolve_port(const char* word);
int parse_com_port(const char* word);
std::string com_mapping_name(int number);
std::string com_port_mapping(int number);
bool map_com_port(int number, const std::string& value);
bool is_port_path(const char* word);
bool is_network_port_name(const char* word);
