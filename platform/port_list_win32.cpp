#include <windows.h>
// clang-format off: the device installation headers need windows.h first
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>

#include "port_list.h"

namespace {

std::string registry_text(HKEY key, const char* name) {
  char value[256];
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return "";
  value[size] = '\0';
  return value;
}

// Devices of the Ports class that have a PortName "COMn", with their
// friendly names ("USB Serial Port (COM3)").
void setupapi_ports(std::vector<serial_port_info>& ports) {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA data = {};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string name = registry_text(key, "PortName");
    RegCloseKey(key);
    if (name.compare(0, 3, "COM") != 0) continue;  // LPT ports share the class
    char friendly[256] = "";
    SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_FRIENDLYNAME, nullptr,
                                      reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1,
                                      nullptr);
    ports.push_back({name, friendly[0] != '\0' ? friendly : "serial port", ""});
  }
  SetupDiDestroyDeviceInfoList(set);
}

// Every COM name the system maps to a device, with the device behind it.
void dos_device_ports(std::vector<serial_port_info>& ports) {
  for (int n = 1; n <= 256; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", n);
    char target[512];
    if (QueryDosDeviceA(name, target, sizeof target) == 0) continue;
    ports.push_back({name, target, ""});
  }
}

int com_number(const std::string& name) { return std::atoi(name.c_str() + 3); }

}  // namespace

std::vector<serial_port_info> list_serial_ports(const port_roots&) {
  std::vector<serial_port_info> ports;
  setupapi_ports(ports);
  if (ports.empty()) dos_device_ports(ports);
  std::sort(ports.begin(), ports.end(), [](const serial_port_info& a, const serial_port_info& b) {
    return com_number(a.device) < com_number(b.device);
  });
  return ports;
}
