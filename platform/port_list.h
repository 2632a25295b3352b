// The serial ports this machine has, for the "ports" command.
//
// On Linux the list comes from sysfs: every /sys/class/tty entry with a
// device behind it. A built-in 8250-family port is listed only when the
// kernel found a UART there (its "type" is not 0, PORT_UNKNOWN): the driver
// registers ttyS0..ttyS31 whether or not a chip answers. Consoles, virtual
// terminals and pseudo-terminals have no device and are left out. USB
// adapters carry the vendor and product numbers, maker, product and serial
// number of their USB device, and their stable /dev/serial/by-id name.
// On Windows the list is the Ports class of SetupAPI, with each port's
// friendly name; where that gives nothing (Wine), the COM names the system
// knows (QueryDosDevice).
//
//   port_roots       where sysfs and /dev are ("/sys", "/dev"); tests point
//                    them at a tree of their own
//   serial_port_info one port: the device, what it is, its stable alias
//   list_serial_ports  every port, device names in natural order (ttyS2
//                    before ttyS10)
// What a COM name opens is the resolver's answer (link/port_word.h).
#pragma once

#include <string>
#include <vector>

struct port_roots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

struct serial_port_info {
  std::string device;       // "/dev/ttyUSB0", "COM3"
  std::string description;  // "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI (ftdi_sio)"
  std::string by_id;        // "/dev/serial/by-id/usb-FTDI_...", or empty
};

std::vector<serial_port_info> list_serial_ports(const port_roots& roots = {});
