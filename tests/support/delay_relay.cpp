#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <utility>

sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

namespace {

using clock_type = std::chrono::steady_clock;

void no_delay(int s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

delay_relay::delay_relay(int target_port, int delay_ms, relay_faults faults)
    : target_port_(target_port),
      delay_ms_(delay_ms),
      faults_(std::move(faults)),
      random_(faults_.seed) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      listen(listener_, 4) != 0)
    return;
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

delay_relay::~delay_relay() {
  ending_ = true;
  shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int s : sockets_) shutdown(s, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  for (int s : sockets_) close(s);
  close(listener_);
}

void delay_relay::accept_loop() {
  while (!ending_) {
    pollfd p = {listener_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> guard(lock_);
    sockaddr_in target = loopback(target_port_);
    sockets_.push_back(client);
    // The connection reaches the server one delay later, as its first
    // packet would: after the end of an earlier connection passed there.
    threads_.emplace_back([this, client, target] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        close(server);
        shutdown(client, SHUT_RDWR);
        return;
      }
      no_delay(client);
      no_delay(server);
      {
        std::lock_guard<std::mutex> inner(lock_);
        sockets_.push_back(server);
      }
      std::thread back([this, client, server] { pass(server, client, false); });
      pass(client, server, true);
      back.join();
    });
  }
}

delay_relay::time_point delay_relay::due_after(time_point came) {
  int extra = 0;
  if (faults_.jitter_ms > 0) {
    std::lock_guard<std::mutex> guard(lock_);
    extra = std::uniform_int_distribution<int>(0, faults_.jitter_ms)(random_);
  }
  return came + std::chrono::milliseconds(delay_ms_ + extra);
}

// How much of len bytes from the client may pass before the next cut, and
// whether the cut comes right behind them; the stalls they reach start now.
std::size_t delay_relay::upstream_room(std::size_t len, bool* cut_here) {
  std::lock_guard<std::mutex> guard(lock_);
  *cut_here = false;
  if (next_cut_ < faults_.cuts.size()) {
    const long room = faults_.cuts[next_cut_] - upstream_;
    if (room <= static_cast<long>(len)) {
      len = room > 0 ? static_cast<std::size_t>(room) : 0;
      *cut_here = true;
      ++next_cut_;
    }
  }
  upstream_ += static_cast<long>(len);
  for (;
       next_stall_ < faults_.stalls.size() && upstream_ >= faults_.stalls[next_stall_].after_bytes;
       ++next_stall_, ++stalls_done_)
    stalled_until_ =
        clock_type::now() + std::chrono::milliseconds(faults_.stalls[next_stall_].for_ms);
  return len;
}

delay_relay::time_point delay_relay::held_until() {
  std::lock_guard<std::mutex> guard(lock_);
  return stalled_until_;
}

// Reads what comes from `from` and writes each chunk to `to` when it is due,
// in order and never during a stall; the end of `from` is passed on once
// everything before it was. A cut closes both sides once the bytes before
// it have passed.
void delay_relay::pass(int from, int to, bool from_client) {
  struct chunk {
    time_point due;
    std::string bytes;
    bool cut_after;
  };
  std::deque<chunk> queue;
  time_point last_due{};
  bool ended = false;
  while (!ending_) {
    const auto now = clock_type::now();
    const bool held = held_until() > now;
    while (!held && !queue.empty() && queue.front().due <= now) {
      const std::string& bytes = queue.front().bytes;
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(to, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
      if (queue.front().cut_after) {
        ++cuts_done_;
        shutdown(from, SHUT_RDWR);
        shutdown(to, SHUT_RDWR);
        return;
      }
      queue.pop_front();
    }
    if (ended && queue.empty()) {
      shutdown(to, SHUT_WR);
      return;
    }
    int wait_ms = 100;
    if (held) {
      wait_ms = 5;
    } else if (!queue.empty()) {
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due -
                                                                             clock_type::now())
                           .count();
      wait_ms = due < 0 ? 0 : static_cast<int>(due) + 1;
      if (wait_ms > 100) wait_ms = 100;
    }
    pollfd p = {from, POLLIN, 0};
    if (ended || poll(&p, 1, wait_ms) <= 0) {
      if (ended) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      continue;
    }
    char buf[4096];
    const ssize_t n = recv(from, buf, sizeof buf, 0);
    if (n <= 0) {
      ended = true;
      continue;
    }
    std::size_t len = static_cast<std::size_t>(n);
    bool cut = false;
    if (from_client) len = upstream_room(len, &cut);
    // Jitter never reorders: a chunk is due no sooner than the one before it.
    time_point due = due_after(clock_type::now());
    if (due < last_due) due = last_due;
    last_due = due;
    queue.push_back({due, std::string(buf, len), cut});
    if (cut) ended = true;  // nothing more is read from a connection being cut
  }
}
