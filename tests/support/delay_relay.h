// A TCP relay on loopback that plays a distant network: every chunk is
// passed on delay_ms after it came, in order. It may also add a random
// extra delay to each chunk (jitter, seeded so a run can be repeated; the
// order stays), hold every byte of both directions for a while once the
// client has sent a given number of bytes (a stall), and cut a connection
// at a chosen byte of what the client sends (both sides closed, as a
// dropped cellular link leaves them). It takes any number of connections,
// one after the other or together, each to the same target port, until it
// ends; the bytes that trigger stalls and cuts count over all of them.
//
//   relay_faults        the jitter, stalls and cuts to play
//   delay_relay::port   where it listens on 127.0.0.1
//   delay_relay::url    "rfc2217://127.0.0.1:PORT" (or another scheme)
//   delay_relay::cuts_done  how many cuts were made so far
//   delay_relay::stalls_done  how many stalls began so far
//   loopback            the address 127.0.0.1:port
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

sockaddr_in loopback(int port);

struct relay_stall {
  long after_bytes;  // once the client sent this many bytes
  int for_ms;        // nothing passes either way for this long
};

struct relay_faults {
  int jitter_ms = 0;  // each chunk waits 0..jitter_ms more
  unsigned seed = 1;
  std::vector<relay_stall> stalls;
  std::vector<long> cuts;  // cut when the client's byte count reaches each, ascending
};

class delay_relay {
 public:
  delay_relay(int target_port, int delay_ms, relay_faults faults = {});
  ~delay_relay();
  delay_relay(const delay_relay&) = delete;
  delay_relay& operator=(const delay_relay&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& scheme = "rfc2217") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int cuts_done() const { return cuts_done_; }
  int stalls_done() const { return stalls_done_; }

 private:
  using time_point = std::chrono::steady_clock::time_point;
  void accept_loop();
  void pass(int from, int to, bool from_client);
  time_point due_after(time_point came);
  std::size_t upstream_room(std::size_t len, bool* cut_here);
  void count_upstream(std::size_t len);
  time_point held_until();

  int target_port_, delay_ms_;
  relay_faults faults_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::atomic<int> cuts_done_{0};
  std::atomic<int> stalls_done_{0};
  std::mutex lock_;  // guards what follows
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::mt19937 random_;
  long upstream_ = 0;  // bytes the clients sent, over all connections
  std::size_t next_stall_ = 0, next_cut_ = 0;
  time_point stalled_until_{};
  std::thread acceptor_;
};
