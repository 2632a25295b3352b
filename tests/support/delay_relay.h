// A TCP relay on loopback that plays a distant network: every chunk is
// passed on delay_ms after it came, in order. It may also add a random
// extra delay to each chunk (jitter, seeded so a run can be repeated; the
// order stays), hold every byte of both directions for a while once the
// client has sent a given number of bytes (a stall), and cut a connection
// at a chosen byte of what the client sends (both sides closed, as a
// dropped cellular link leaves them). It takes any number of connections,
// one after the other or together, each to the same target port, until it
// ends; the bytes that trigger every fault count over all of them.
//
// The links that die without a word play the far end of an ssh tunnel gone
// or a NAT that forgot the flow: the client's side stays open and takes
// whatever it is sent, but nothing passes and nothing answers.
//   a silent cut  the relay drops its own connection to the target behind
//                 the chosen byte (so the server lets the device go) and
//                 black-holes the client's; the next connection works.
//   lost answers  from the chosen byte, for a time, what the target sends
//                 is dropped while the client's bytes still reach it.
//   an outage     a silent cut that lasts: connections taken during it are
//                 accepted and black-holed, never connected to the target.
//                 Accepted rather than refused, as at a tunnel's near end or
//                 a NAT's: a refusal would tell the client at once what the
//                 silence makes it find out. They stay dead after the outage;
//                 connections made after it work.
//
//   relay_faults        the faults to play
//   delay_relay::port   where it listens on 127.0.0.1 (or ::1)
//   delay_relay::url    "rfc2217://127.0.0.1:PORT" (or another scheme)
//   delay_relay::bytes_up  how many bytes the clients sent so far, over all
//                       connections; sent_up the bytes themselves
//   delay_relay::cuts_done, silent_cuts_done, losses_done, outages_done,
//   stalls_done         how many of each began so far
//   delay_relay::black_holed  connections taken during an outage
//   loopback            the address 127.0.0.1:port
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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

// From the client's byte count after_bytes on, for for_ms: lost answers
// or an outage.
struct relay_span {
  long after_bytes;
  int for_ms;
};

struct relay_faults {
  int jitter_ms = 0;  // each chunk waits 0..jitter_ms more
  unsigned seed = 1;
  std::vector<relay_stall> stalls;
  // Each list ascending, by the client's byte count; a cut or silent cut
  // falls right behind its byte.
  std::vector<long> cuts;
  std::vector<long> silent_cuts;
  std::vector<relay_span> lost_answers;
  std::vector<relay_span> outages;
  bool ipv6 = false;  // listen on ::1, not 127.0.0.1 (the target stays on 127.0.0.1)
};

class delay_relay {
 public:
  delay_relay(int target_port, int delay_ms, relay_faults faults = {});
  ~delay_relay();
  delay_relay(const delay_relay&) = delete;
  delay_relay& operator=(const delay_relay&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& scheme = "rfc2217") const {
    return scheme + (faults_.ipv6 ? "://[::1]:" : "://127.0.0.1:") + std::to_string(port_);
  }
  long bytes_up();
  std::string sent_up();
  int cuts_done() const { return cuts_done_; }
  int silent_cuts_done() const { return silent_cuts_done_; }
  int losses_done() const { return losses_done_; }
  int outages_done() const { return outages_done_; }
  int stalls_done() const { return stalls_done_; }
  int black_holed() const { return black_holed_; }

 private:
  using time_point = std::chrono::steady_clock::time_point;
  enum class cut_kind { none, closed, silent };
  // One client's connection: silent once a silent cut or an outage took it.
  struct conduit {
    int client = -1, server = -1;
    std::atomic<bool> silent{false};
  };
  void accept_loop();
  void connect_through(int client);
  void black_hole(int client);
  void pass(const std::shared_ptr<conduit>& c, bool from_client);
  time_point due_after(time_point came);
  std::size_t upstream_room(const char* bytes, std::size_t len, cut_kind* cut_here);
  time_point held_until();
  bool answers_lost();
  bool in_outage();
  void silence_others(const conduit* keep);

  int target_port_, delay_ms_;
  relay_faults faults_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::atomic<int> cuts_done_{0};
  std::atomic<int> silent_cuts_done_{0};
  std::atomic<int> losses_done_{0};
  std::atomic<int> outages_done_{0};
  std::atomic<int> stalls_done_{0};
  std::atomic<int> black_holed_{0};
  std::mutex lock_;  // guards what follows
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::vector<std::weak_ptr<conduit>> conduits_;
  std::mt19937 random_;
  long upstream_ = 0;  // bytes the clients sent, over all connections
  std::string sent_up_;
  std::size_t next_stall_ = 0, next_cut_ = 0, next_silent_ = 0, next_loss_ = 0, next_outage_ = 0;
  time_point stalled_until_{}, lost_until_{}, outage_until_{};
  std::thread acceptor_;
};
