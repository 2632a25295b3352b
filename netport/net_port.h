// One network port's state, and the waits on its socket that the layers
// above share: the RFC 2217 control (rfc2217_control.h) and the table of
// operations (net_serial.cpp).
//
// Every wait says how it ended: what it waited for came, its time ran out,
// the connection failed (the code with it), or the operator stopped it, at
// once whenever the Ctrl-C came (interrupt.h). A connection the server
// closed or that broke marks the port broken: what came before it is still
// read, and then every call fails with that code.
//
//   net_port    the socket, the telnet state, what the device sent and not
//               yet read, the line as set, the round trip (shown, and
//               followed: link_rtt.h)
//   wait_end    how a wait ended
//   waited      a wait's end and a failure's code
//   send_all    send bytes within a time
//   send_replies  send the telnet answers queued
//   pump        wait up to a time for what the server sends and take it in
//   await       pump until a condition holds or the time runs out
//   record_closed  the failure of a connection the server closed: at once
//               (before it sent anything) with the likely reasons, or later
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "link_rtt.h"
#include "net_socket.h"
#include "net_url.h"
#include "serial_platform.h"
#include "telnet_codec.h"

using net_clock = std::chrono::steady_clock;

enum class opt_state : std::uint8_t { off, asked, on, refused };

enum class wait_end { done, timed_out, failed, interrupted };

struct waited {
  wait_end end = wait_end::done;
  int code = 0;  // the failure's code (failed, interrupted)
  bool ok() const { return end == wait_end::done; }
};

struct net_port : telnet::telnet_handler {
  port_url url;
  std::string where;  // "host:port", an IPv6 address in brackets
  net_sock sock = NET_NO_SOCKET;
  telnet::telnet_decoder decoder;
  std::string pending;  // the device's bytes, received and not yet read
  std::string replies;  // telnet answers to send
  opt_state us[256] = {};
  opt_state him[256] = {};
  bool answered[telnet::SERVER_OFFSET] = {};
  std::uint8_t answer[telnet::SERVER_OFFSET][4] = {};
  long rate = 0;  // as the server applied it; 0 before the first setting
  line_settings line = {};
  port_timeouts timeouts = {};
  long rtt_ms = 0;  // as measured when the line was first set: the one shown
  bool rtt_known = false;
  link_rtt link;  // the round trip followed through the session: the windows
  net_clock::time_point line_busy_until = net_clock::now();  // bytes sent still on the line
  bool heard = false;   // the server has sent something in this session
  bool broken = false;  // the connection is gone; every call fails with broken_code
  int broken_code = 0;
  int failure = 0;  // the code of the last failure (net_error.h)

  bool telnet() const { return url.scheme == net_scheme::rfc2217; }
  void option(std::uint8_t verb, std::uint8_t opt) override;
  void subnegotiation(const std::uint8_t* body, std::size_t len) override;
};

long ms_until(net_clock::time_point t);
waited send_all(net_port& p, const std::string& wire, long timeout_ms, std::size_t* done);
waited send_replies(net_port& p);
waited pump(net_port& p, long wait_ms);
waited await(net_port& p, long timeout_ms, const std::function<bool()>& done);
bool record_closed(net_port& p);
