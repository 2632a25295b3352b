#include "ports.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "journal.h"
#include "port_list.h"
#include "port_word.h"
#include "serial_port.h"

namespace {

#if !defined(_WIN32)
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? buf : "";
}
#endif

// The COM name that opens device, or empty when none does.
std::string com_name_of(const std::string& device) {
  for (int n = 1; n <= HIGHEST_COM; ++n) {
    const std::string mapped = resolve_port(("COM" + std::to_string(n)).c_str()).opens;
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

#if !defined(_WIN32)
// What a mapped port the machine's list leaves out is: most often the
// simulated device's pseudo-terminal; the value may not be a path at all.
std::string mapped_kind(const std::string& value) {
  if (is_network_port_name(value.c_str())) {
    const port_target target = resolve_port(value.c_str());
    if (target.fixed_rate == 0) return "network port";
    return "network port, raw TCP at " + std::to_string(target.fixed_rate) + " baud";
  }
  if (value[0] != '/') return "not a device path";
  struct stat st;
  if (::stat(value.c_str(), &st) != 0) return std::string("missing: ") + std::strerror(errno);
  if (!S_ISCHR(st.st_mode)) return "not a device";
  // Unix 98 pseudo-terminal slaves have majors 136 to 143.
  const unsigned int major_number = major(st.st_rdev);
  if (resolved(value).rfind("/dev/pts/", 0) == 0 || (major_number >= 136 && major_number <= 143))
    return "pseudo-terminal";
  return "device without serial hardware the system lists";
}

// The ports only a mapping names, each once, in COM order.
std::vector<serial_port_info> mapped_only(const std::vector<serial_port_info>& listed) {
  std::vector<serial_port_info> extra;
  std::vector<std::string> seen;  // as named, and resolved where they exist
  const auto note = [&seen](const std::string& device) {
    seen.push_back(device);
    const std::string real = resolved(device);
    if (!real.empty()) seen.push_back(real);
  };
  for (const serial_port_info& p : listed) note(p.device);
  for (int n = 1; n <= HIGHEST_COM; ++n) {
    const std::string value = com_port_mapping(n);
    if (value.empty()) continue;
    const std::string real = resolved(value);
    bool known = false;
    for (const std::string& s : seen) known = known || s == value || (!real.empty() && s == real);
    if (known) continue;
    extra.push_back({value, mapped_kind(value) + ", mapped by " + com_mapping_name(n), ""});
    note(value);
  }
  return extra;
}
#endif

// Tests point the listing at a sysfs and /dev tree of their own.
port_roots roots_from_environment() {
  port_roots roots;
  if (const char* sys = std::getenv("ZENTROHOST_SYSFS_ROOT")) roots.sys = sys;
  if (const char* dev = std::getenv("ZENTROHOST_DEV_ROOT")) roots.dev = dev;
  return roots;
}

// ", update stopped at 134/516" for a port a stopped update's journal
// names (by its COM name or its path), taken from the list once told.
std::string stopped_update(std::vector<fw_journal>& stopped, const std::string& com,
                           const std::string& device) {
  for (auto it = stopped.begin(); it != stopped.end(); ++it) {
    if (it->port != device && (com.empty() || it->port != com)) continue;
    const std::string note =
        ", update stopped at " + std::to_string(it->next) + "/" + std::to_string(it->total);
    stopped.erase(it);
    return note;
  }
  return "";
}

}  // namespace

void ports_command() {
  auto ports = list_serial_ports(roots_from_environment());
#if !defined(_WIN32)
  for (serial_port_info& p : mapped_only(ports)) ports.push_back(std::move(p));
#endif
  if (ports.empty()) {
    std::printf("No serial ports found.\n");
    return;
  }
  std::vector<fw_journal> stopped = stopped_updates();
  std::printf("%-6s %-14s %s\n", "Port", "Device", "What it is");
  for (const serial_port_info& p : ports) {
    const std::string com = com_name_of(p.device);
    const std::string what = p.description + stopped_update(stopped, com, p.device);
    if (com == p.device)
      std::printf("%-6s %s\n", com.c_str(), what.c_str());
    else
      std::printf("%-6s %-14s %s\n", com.c_str(), p.device.c_str(), what.c_str());
    if (!p.by_id.empty()) std::printf("%-6s %-14s also %s\n", "", "", p.by_id.c_str());
  }
  // Ports not in the list (network ports, an adapter unplugged) with an
  // update stopped on them.
  for (const fw_journal& j : stopped)
    std::printf("%-6s %-14s update stopped at %u/%u\n", "", j.port.c_str(), j.next, j.total);
  std::printf("\"connect\" and \"firmware\" take the port's COM name or its device path.\n");
}

void explain_open_failure(connection& conn, const char* port) {
#if defined(_WIN32)
  (void)conn;
  (void)port;
#else
  const port_target target = resolve_port(port);
  if (target.kind == port_kind::network) return;  // its message says all
  const bool refused = conn.device == nullptr && port_error(conn) == EACCES;
  const bool named_by_number = target.com_number != 0;
  const std::string& device = target.opens;
  if (named_by_number && (refused || isatty(STDIN_FILENO)))
    std::printf("\t%s is %s\n", port, device.c_str());
  if (refused)
    std::printf(
        "\tYou have no access to %s. On Debian serial ports belong to the group dialout:\n"
        "\tadd yourself with: sudo adduser $USER dialout, then log in again\n",
        device.c_str());
#endif
}
