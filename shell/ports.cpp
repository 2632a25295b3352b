#include "ports.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net_url.h"
#include "port_list.h"
#include "words.h"

namespace {

constexpr int HIGHEST_COM = 20;  // what parse_com_port takes

#if !defined(_WIN32)
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? buf : "";
}
#endif

// The COM name that opens device, or empty when none does.
std::string com_name_of(const std::string& device) {
  for (int n = 1; n <= HIGHEST_COM; ++n) {
    const std::string mapped = com_port_device(n);
    bool same = mapped == device;
#if !defined(_WIN32)
    if (!same) {
      const std::string a = resolved(mapped);
      same = !a.empty() && a == resolved(device);
    }
#endif
    if (same) return "COM" + std::to_string(n);
  }
  return "";
}

// Tests point the listing at a sysfs and /dev tree of their own.
port_roots roots_from_environment() {
  port_roots roots;
  if (const char* sys = std::getenv("ZENTROHOST_SYSFS_ROOT")) roots.sys = sys;
  if (const char* dev = std::getenv("ZENTROHOST_DEV_ROOT")) roots.dev = dev;
  return roots;
}

}  // namespace

void ports_command() {
  const auto ports = list_serial_ports(roots_from_environment());
  if (ports.empty()) {
    std::printf("No serial ports found.\n");
    return;
  }
  std::printf("%-6s %-14s %s\n", "Port", "Device", "What it is");
  for (const serial_port_info& p : ports) {
    const std::string com = com_name_of(p.device);
    if (com == p.device)
      std::printf("%-6s %s\n", com.c_str(), p.description.c_str());
    else
      std::printf("%-6s %-14s %s\n", com.c_str(), p.device.c_str(), p.description.c_str());
    if (!p.by_id.empty()) std::printf("%-6s %-14s also %s\n", "", "", p.by_id.c_str());
  }
  std::printf("\"connect\" and \"firmware\" take the port's COM name or its device path.\n");
}

bool is_port_path(const char* word) {
#if defined(_WIN32)
  (void)word;
  return false;
#else
  return word[0] == '/';
#endif
}

void explain_open_failure(connection& conn, const char* port) {
#if defined(_WIN32)
  (void)conn;
  (void)port;
#else
  if (is_network_port_name(port)) return;  // its message says all
  const bool refused = conn.device == nullptr && conn.ops->last_error() == EACCES;
  const bool named_by_number = !is_port_path(port);
  const std::string device = named_by_number ? com_port_device(parse_com_port(port)) : port;
  if (named_by_number && (refused || isatty(STDIN_FILENO)))
    std::printf("\t%s is %s\n", port, device.c_str());
  if (refused)
    std::printf(
        "\tYou have no access to %s. On Debian serial ports belong to the group dialout:\n"
        "\tadd yourself with: sudo adduser $USER dialout, then log in again\n",
        device.c_str());
#endif
}
