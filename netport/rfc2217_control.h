// The COM-PORT-OPTION of RFC 2217, over a network port's telnet session:
// the options offered at the start, the line set at the server with each
// answer awaited and checked, and the purge whose answer marks what to drop.
//
//   NEGOTIATE_MS      how long the server has to answer the option offers
//   negotiate         offer BINARY both ways and COM-PORT-OPTION; false with
//                     the failure recorded when the server does not take them
//   set_server_line   SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE
//                     (the first time also no flow control, DTR and RTS on),
//                     each answer checked; the first answer measures the
//                     round trip
//   purge_server      PURGE-DATA for the receive side: what the device sent
//                     before the server's answer is dropped
//   query_rate        SET-BAUDRATE 0, which asks for the current rate and
//                     changes nothing: the round trip of its answer, or -1
#pragma once

#include "net_port.h"

inline constexpr int NEGOTIATE_MS = 3000;

bool negotiate(net_port& p);
bool set_server_line(net_port& p, long baud);
bool purge_server(net_port& p);
long query_rate(net_port& p, int limit_ms);
