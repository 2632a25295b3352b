// The operator's view of the serial ports: the "ports" list, ports named by
// device path, and what a failed open adds about the device.
//
//   ports_command         print the machine's serial ports and the names
//                         "connect" and "firmware" take for them
//   is_port_path          whether a port word is a device path (POSIX: "/...")
//   explain_open_failure  after a port would not open: the device a COM name
//                         stands for (terminal sessions only: piped sessions
//                         print what they always did) and, for a permission
//                         refusal, how to get access
#pragma once

#include "connection.h"

void ports_command();
bool is_port_path(const char* word);
void explain_open_failure(connection& conn, const char* port);
