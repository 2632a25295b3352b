// Network port names: "rfc2217://HOST:PORT" (a serial port published over
// telnet with the COM-PORT-OPTION of RFC 2217) and "socket://HOST:PORT" (the
// bytes over plain TCP, the line set up at the server). HOST is a name, an
// IPv4 address or an IPv6 address in brackets; PORT is 1..65535.
//
//   has_url_scheme  whether a port name asks for the network (by its
//                   scheme), well formed or not
//   parse_port_url  the parts of a network port name, or why it is bad
#pragma once

#include <cstddef>
#include <string>

enum class net_scheme { rfc2217, raw };

struct port_url {
  net_scheme scheme = net_scheme::rfc2217;
  char host[256] = "";  // without the brackets of an IPv6 address
  char port[6] = "";    // decimal, as getaddrinfo takes it
};

bool has_url_scheme(const char* name);
bool parse_port_url(const char* name, port_url* url, char* error, std::size_t error_size);
