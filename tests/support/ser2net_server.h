// ser2net in front of a simulated device's pseudo-terminal, on loopback.
//
// The server runs in the foreground (-n -d) with a YAML file written here:
// a telnet(rfc2217) accepter and a plain TCP one, both on 127.0.0.1 at free
// ports, both connected to the device path at 8N1 (19200 unless told) with
// chardelay off.
// It is killed when the object ends (or by kill(), to play a server that
// goes away).
//
//   ser2net_server::ok        the server listens on both ports
//   ser2net_server::rfc2217   "rfc2217://127.0.0.1:PORT"
//   ser2net_server::raw       "socket://127.0.0.1:PORT"
//   free_loopback_port        a TCP port on 127.0.0.1 nobody listens on now
//   ser2net_path              where the program is, empty when it is not installed
#pragma once

#include <sys/types.h>

#include <string>

#include "run_program.h"

int free_loopback_port();
std::string ser2net_path();

class ser2net_server {
 public:
  explicit ser2net_server(const std::string& device, long rate = 19200);
  ~ser2net_server();
  ser2net_server(const ser2net_server&) = delete;
  ser2net_server& operator=(const ser2net_server&) = delete;

  bool ok() const { return ok_; }
  int telnet_port() const { return telnet_port_; }
  int raw_port() const { return raw_port_; }
  std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(telnet_port_); }
  std::string raw() const { return "socket://127.0.0.1:" + std::to_string(raw_port_); }
  void kill();

 private:
  temp_dir dir_;
  pid_t pid_ = -1;
  int telnet_port_ = 0, raw_port_ = 0;
  bool ok_ = false;
};

// Waits (bounded) until something listens on the loopback TCP port.
bool wait_listening(int port, int timeout_ms);
