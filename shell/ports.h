// The operator's view of the serial ports: the "ports" list, ports named by
// device path, and what a failed open adds about the device.
//
//   ports_command         print the machine's serial ports and the names
//                         "connect" and "firmware" take for them
//   explain_open_failure  after a port would not open: the device a COM name
//                         stands for (terminal sessions only: piped sessions
//                         print what they always did) and, for a permission
//                         refusal, how to get access
#pragma once

#include "connection.h"
#include "port_word.h"

void ports_command();
void explain_open_failure(connection& conn, const char* port);
