#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <utility>

namespace {

using clock_type = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

void no_delay(int s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

delay_relay::delay_relay(int target_port, int delay_ms)
    : target_port_(target_port), delay_ms_(delay_ms) {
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
      std::thread back([this, client, server] { pass(server, client); });
      pass(client, server);
      back.join();
    });
  }
}

// Reads what comes from `from` and writes each chunk to `to` delay_ms after
// it came; the end of `from` is passed on once everything before it was.
void delay_relay::pass(int from, int to) {
  std::deque<std::pair<clock_type::time_point, std::string>> queue;
  bool ended = false;
  while (!ending_) {
    const auto now = clock_type::now();
    while (!queue.empty() && queue.front().first <= now) {
      const std::string& chunk = queue.front().second;
      for (std::size_t done = 0; done < chunk.size();) {
        const ssize_t n = send(to, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
      queue.pop_front();
    }
    if (ended && queue.empty()) {
      shutdown(to, SHUT_WR);
      return;
    }
    int wait_ms = 100;
    if (!queue.empty()) {
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().first -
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
    queue.emplace_back(clock_type::now() + std::chrono::milliseconds(delay_ms_),
                       std::string(buf, static_cast<std::size_t>(n)));
  }
}
