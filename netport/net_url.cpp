/*
 * Splits a network port name into its scheme, host and port, or writes why it is refused into the
 * caller's buffer. The scheme is found by prefix in a small table, the host is checked either as a
 * name or as a bracketed IPv6 address, and the port is read as decimal and written back without
 * leading zeros.
 */
#include "net_url.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct scheme_name {
  const char* prefix;
  net_scheme scheme;
};

constexpr scheme_name schemes[] = {
    {"rfc2217://", net_scheme::rfc2217},
    {"socket://", net_scheme::raw},
};

const scheme_name* scheme_of(const char* name) {
  for (const scheme_name& s : schemes) {
    const std::size_t n = std::strlen(s.prefix);
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i)
      same = name[i] != '\0' && std::tolower(static_cast<unsigned char>(name[i])) == s.prefix[i];
    if (same) return &s;
  }
  return nullptr;
}

// Always false, so a caller can return it directly; the message holds the whole port name and the
// reason, cut to size.
bool refuse(char* error, std::size_t size, const char* name, const char* why) {
  std::snprintf(error, size, "bad network port %s: %s (rfc2217://HOST:PORT or socket://HOST:PORT)",
                name, why);
  return false;
}

// Letters, digits, '-', '.' and '_': a name or a dotted IPv4 address.
bool host_name_ok(const char* host, std::size_t len) {
  if (len == 0) return false;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool ipv6_ok(const char* host, std::size_t len) {
  if (len < 2) return false;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (!std::isxdigit(c) && c != ':' && c != '.') return false;
  }
  return std::memchr(host, ':', len) != nullptr;
}

}  // namespace

bool has_url_scheme(const char* name) { return name != nullptr && scheme_of(name) != nullptr; }

bool parse_port_url(const char* name, port_url* url, char* error, std::size_t error_size) {
  const scheme_name* scheme = name != nullptr ? scheme_of(name) : nullptr;
  if (scheme == nullptr) return refuse(error, error_size, name ? name : "", "no scheme");
  url->scheme = scheme->scheme;
  const char* host = name + std::strlen(scheme->prefix);
  const char* host_end = nullptr;
  const char* colon = nullptr;
  bool bracketed = false;
  if (*host == '[') {
    bracketed = true;
    host_end = std::strchr(host, ']');
    if (host_end == nullptr)
      return refuse(error, error_size, name, "no ']' after the IPv6 address");
    colon = host_end + 1;
    ++host;
    if (*colon != ':') return refuse(error, error_size, name, "no ':PORT' after the address");
  } else {
    // The last colon splits host from port, so any colon before it means an IPv6 address without
    // brackets.
    colon = std::strrchr(host, ':');
    if (colon == nullptr) return refuse(error, error_size, name, "no ':PORT'");
    host_end = colon;
    if (std::memchr(host, ':', static_cast<std::size_t>(host_end - host)) != nullptr)
      return refuse(error, error_size, name, "an IPv6 address goes in brackets");
  }
  const std::size_t host_len = static_cast<std::size_t>(host_end - host);
  if (host_len == 0) return refuse(error, error_size, name, "no host");
  // Keeps room for the terminating NUL in the 256-byte field.
  if (host_len >= sizeof url->host) return refuse(error, error_size, name, "host name too long");
  if (bracketed ? !ipv6_ok(host, host_len) : !host_name_ok(host, host_len))
    return refuse(error, error_size, name, "bad host");
  const char* digits = colon + 1;
  std::size_t n = 0;
  while (std::isdigit(static_cast<unsigned char>(digits[n]))) ++n;
  if (n == 0 || digits[n] != '\0') return refuse(error, error_size, name, "the port is no number");
  // More than five digits is out of range without calling strtol; "080" reads as 80 and is stored
  // as "80".
  const long port = n <= 5 ? std::strtol(digits, nullptr, 10) : 0;
  if (port < 1 || port > 65535) return refuse(error, error_size, name, "the port is not 1..65535");
  std::memcpy(url->host, host, host_len);
  url->host[host_len] = '\0';
  std::snprintf(url->port, sizeof url->port, "%ld", port);
  return true;
}
