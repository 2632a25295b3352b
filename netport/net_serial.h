// Serial ports over the network, as one more table of port operations
// (serial_platform.h), beside the platform's local one: network_serial_ops.
//
// "rfc2217://HOST:PORT" talks telnet with the COM-PORT-OPTION of RFC 2217:
// the line is set at the server (rate, 8 data bits, no parity, 1 stop bit),
// each setting's answer awaited and checked, so a rate the server did not
// apply is a failure. "socket://HOST:PORT?rate=N" is plain TCP: the line is
// set up at the server, and the rate its name gives is the only one it takes.
//
// The round trip to the server is measured when the line is first set and
// every read window grows by it, as does the wait behind bytes still on
// their way out; the link shows it (facts). From then on every answered
// exchange and probe moves the windows (link_rtt.h). A server that closes a
// new RFC 2217 session before its line was first set (ser2net still holding
// the device for the client before) is tried once more a second later. A
// purge discards what the server
// had received from the device until it answers the purge (raw TCP: until
// the line was quiet for a round trip and a margin). A change of rate waits
// until the bytes already sent have left the server at the old rate. A
// reopen keeps the connection, so the server never sees the client leave.
//
// The layers, each in a file of its own: the URL (net_url.h), the socket
// calls (net_socket.h), the telnet codec (telnet_codec.h), the port's state
// and its waits (net_port.h), the RFC 2217 control (rfc2217_control.h), the
// failures and their texts (net_error.h), and this table.
#pragma once

#include "serial_platform.h"

const serial_ops& network_serial_ops();
