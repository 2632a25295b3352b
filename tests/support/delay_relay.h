// A TCP relay on loopback that delays each direction by a fixed time, as a
// distant network would: every chunk is passed on delay_ms after it came,
// in order. It takes any number of connections, one after the other or
// together, each to the same target port, until it ends.
//
//   delay_relay::port   where it listens on 127.0.0.1
//   delay_relay::url    "rfc2217://127.0.0.1:PORT" (or another scheme)
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class delay_relay {
 public:
  delay_relay(int target_port, int delay_ms);
  ~delay_relay();
  delay_relay(const delay_relay&) = delete;
  delay_relay& operator=(const delay_relay&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& scheme = "rfc2217") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  void accept_loop();
  void pass(int from, int to);
  int target_port_, delay_ms_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::mutex lock_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};
