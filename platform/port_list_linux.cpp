#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "port_list.h"

namespace {

// A sysfs attribute: its first line, or empty when there is none.
std::string attribute(const std::string& dir, const char* name) {
  std::ifstream in(dir + "/" + name);
  std::string line;
  if (!std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_dir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// The USB device a tty hangs from: the nearest directory above it with an
// idVendor, within the sysfs tree.
std::string usb_device_dir(const std::string& device, const std::string& sys_real) {
  for (std::string dir = device; dir.size() > sys_real.size(); dir = parent_dir(dir))
    if (!attribute(dir, "idVendor").empty()) return dir;
  return "";
}

std::string describe_usb(const std::string& usb, const std::string& driver) {
  std::string text = "USB " + attribute(usb, "idVendor") + ":" + attribute(usb, "idProduct");
  for (const char* name : {"manufacturer", "product"}) {
    const std::string value = attribute(usb, name);
    if (!value.empty()) text += " " + value;
  }
  const std::string serial = attribute(usb, "serial");
  if (!serial.empty()) text += ", serial " + serial;
  if (!driver.empty()) text += " (" + driver + ")";
  return text;
}

// The driver behind the tty. Since Linux 6.5 the serial core puts devices of
// its own ("port", "ctrl") between the tty and the hardware's driver.
std::string hardware_driver(std::string dir, const std::string& sys_real) {
  for (int up = 0; up < 3 && dir.size() > sys_real.size(); ++up, dir = parent_dir(dir)) {
    const std::string driver = base_name(real_path(dir + "/driver"));
    if (!driver.empty() && driver != "port" && driver != "ctrl") return driver;
  }
  return "";
}

// by-id link name by the tty it points at.
std::vector<std::pair<std::string, std::string>> by_id_links(const std::string& dev) {
  std::vector<std::pair<std::string, std::string>> links;
  const std::string dir = dev + "/serial/by-id";
  for (const std::string& name : entries(dir)) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    links.emplace_back(base_name(target), dir + "/" + name);
  }
  return links;
}

// Names compared with their runs of digits as numbers: ttyS2 before ttyS10.
bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
    if (!da || !db) {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i, ++j;
      continue;
    }
    std::size_t ei = i, ej = j;
    while (ei < a.size() && a[ei] >= '0' && a[ei] <= '9') ++ei;
    while (ej < b.size() && b[ej] >= '0' && b[ej] <= '9') ++ej;
    // Leading zeros aside, the longer run is the larger number.
    std::size_t zi = i, zj = j;
    while (zi + 1 < ei && a[zi] == '0') ++zi;
    while (zj + 1 < ej && b[zj] == '0') ++zj;
    if (ei - zi != ej - zj) return ei - zi < ej - zj;
    const int order = a.compare(zi, ei - zi, b, zj, ej - zj);
    if (order != 0) return order < 0;
    i = ei, j = ej;
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<serial_port_info> list_serial_ports(const port_roots& roots) {
  std::vector<serial_port_info> ports;
  const std::string sys_real = real_path(roots.sys);
  const std::string class_dir = roots.sys + "/class/tty";
  const auto links = by_id_links(roots.dev);
  for (const std::string& tty : entries(class_dir)) {
    const std::string device = real_path(class_dir + "/" + tty + "/device");
    if (device.empty()) continue;  // no hardware: consoles, virtual terminals, ptys
    const std::string driver = hardware_driver(device, sys_real);
    serial_port_info info;
    info.device = roots.dev + "/" + tty;
    const std::string usb = usb_device_dir(device, sys_real);
    if (!usb.empty()) {
      info.description = describe_usb(usb, driver);
    } else {
      const std::string type = attribute(class_dir + "/" + tty, "type");
      if (type == "0") continue;  // a registered 8250 slot with no UART found
      info.description = "built-in serial port";
      if (!driver.empty()) info.description += " (" + driver + ")";
    }
    for (const auto& [target, link] : links)
      if (target == tty) info.by_id = link;
    ports.push_back(std::move(info));
  }
  std::sort(ports.begin(), ports.end(), [](const serial_port_info& a, const serial_port_info& b) {
    return natural_less(a.device, b.device);
  });
  return ports;
}
