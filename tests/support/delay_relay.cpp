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
  if (faults_.ipv6) {
    listener_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        listen(listener_, 4) != 0)
      return;
    port_ = ntohs(a.sin6_port);
    acceptor_ = std::thread([this] { accept_loop(); });
    return;
  }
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
    sockets_.push_back(client);
    if (clock_type::now() < outage_until_) {
      ++black_holed_;
      threads_.emplace_back([this, client] { black_hole(client); });
    } else {
      threads_.emplace_back([this, client] { connect_through(client); });
    }
  }
}

// The connection reaches the server one delay later, as its first packet
// would: after the end of an earlier connection passed there.
void delay_relay::connect_through(int client) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
  const sockaddr_in target = loopback(target_port_);
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    close(server);
    shutdown(client, SHUT_RDWR);
    return;
  }
  no_delay(client);
  no_delay(server);
  auto c = std::make_shared<conduit>();
  c->client = client;
  c->server = server;
  {
    std::lock_guard<std::mutex> inner(lock_);
    sockets_.push_back(server);
    conduits_.push_back(c);
  }
  std::thread back([this, c] { pass(c, false); });
  pass(c, true);
  back.join();
}

// Takes what the client sends and drops it, until it closes.
void delay_relay::black_hole(int client) {
  while (!ending_) {
    pollfd p = {client, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    if (recv(client, buf, sizeof buf, 0) <= 0) return;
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

// How much of len bytes from the client may pass before the next cut of
// either kind (an outage begins with a silent one), and which cut comes
// right behind them; the stalls and losses of answers they reach start now.
std::size_t delay_relay::upstream_room(const char* bytes, std::size_t len, cut_kind* cut_here) {
  std::lock_guard<std::mutex> guard(lock_);
  *cut_here = cut_kind::none;
  const long never = -1;
  const long closed = next_cut_ < faults_.cuts.size() ? faults_.cuts[next_cut_] : never;
  const long silent =
      next_silent_ < faults_.silent_cuts.size() ? faults_.silent_cuts[next_silent_] : never;
  const long outage =
      next_outage_ < faults_.outages.size() ? faults_.outages[next_outage_].after_bytes : never;
  long first = never;
  for (long at : {closed, silent, outage})
    if (at != never && (first == never || at < first)) first = at;
  if (first != never && first - upstream_ <= static_cast<long>(len)) {
    const long room = first - upstream_;
    len = room > 0 ? static_cast<std::size_t>(room) : 0;
    // Faults placed at one byte are played as one.
    if (closed == first) {
      *cut_here = cut_kind::closed;
      ++next_cut_;
    }
    if (silent == first) {
      if (*cut_here == cut_kind::none) *cut_here = cut_kind::silent;
      ++next_silent_;
      ++silent_cuts_done_;
    }
    if (outage == first) {
      if (*cut_here == cut_kind::none) *cut_here = cut_kind::silent;
      outage_until_ =
          clock_type::now() + std::chrono::milliseconds(faults_.outages[next_outage_].for_ms);
      ++next_outage_;
      ++outages_done_;
    }
  }
  upstream_ += static_cast<long>(len);
  sent_up_.append(bytes, len);
  for (;
       next_stall_ < faults_.stalls.size() && upstream_ >= faults_.stalls[next_stall_].after_bytes;
       ++next_stall_, ++stalls_done_)
    stalled_until_ =
        clock_type::now() + std::chrono::milliseconds(faults_.stalls[next_stall_].for_ms);
  for (; next_loss_ < faults_.lost_answers.size() &&
         upstream_ >= faults_.lost_answers[next_loss_].after_bytes;
       ++next_loss_, ++losses_done_)
    lost_until_ =
        clock_type::now() + std::chrono::milliseconds(faults_.lost_answers[next_loss_].for_ms);
  return len;
}

long delay_relay::bytes_up() {
  std::lock_guard<std::mutex> guard(lock_);
  return upstream_;
}

std::string delay_relay::sent_up() {
  std::lock_guard<std::mutex> guard(lock_);
  return sent_up_;
}

delay_relay::time_point delay_relay::held_until() {
  std::lock_guard<std::mutex> guard(lock_);
  return stalled_until_;
}

bool delay_relay::answers_lost() {
  std::lock_guard<std::mutex> guard(lock_);
  return clock_type::now() < lost_until_;
}

// An outage takes every connection, not only the one whose byte began it.
void delay_relay::silence_others(const conduit* keep) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const std::weak_ptr<conduit>& weak : conduits_) {
    const std::shared_ptr<conduit> c = weak.lock();
    if (!c || c.get() == keep || c->silent.exchange(true)) continue;
    shutdown(c->server, SHUT_RDWR);
  }
}

// Reads what comes from one side and writes each chunk to the other when it
// is due, in order and never during a stall; the end of one side is passed
// on once everything before it was. A cut closes both sides once the bytes
// before it have passed. Once silent, nothing reaches the client any more,
// its bytes are read and dropped, and the target's side is closed as soon as
// the bytes before a silent cut have passed.
void delay_relay::pass(const std::shared_ptr<conduit>& c, bool from_client) {
  struct chunk {
    time_point due;
    std::string bytes;
    cut_kind cut_after;
  };
  const int from = from_client ? c->client : c->server;
  const int to = from_client ? c->server : c->client;
  std::deque<chunk> queue;
  time_point last_due{};
  bool ended = false;
  bool cut_pending = false;  // a silent cut waits in the queue
  while (!ending_) {
    if (c->silent && !cut_pending) {
      if (!from_client) return;  // the target's side was closed; the client hears nothing
      black_hole(c->client);
      return;
    }
    const auto now = clock_type::now();
    const bool held = held_until() > now;
    while (!held && !queue.empty() && queue.front().due <= now) {
      const std::string& bytes = queue.front().bytes;
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(to, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
      if (queue.front().cut_after == cut_kind::closed) {
        ++cuts_done_;
        shutdown(from, SHUT_RDWR);
        shutdown(to, SHUT_RDWR);
        return;
      }
      if (queue.front().cut_after == cut_kind::silent) {
        shutdown(c->server, SHUT_RDWR);
        cut_pending = false;
        queue.clear();
        break;
      }
      queue.pop_front();
    }
    if (c->silent && !cut_pending) continue;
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
    if (ended || cut_pending || poll(&p, 1, wait_ms) <= 0) {
      if (ended || cut_pending) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      continue;
    }
    char buf[4096];
    const ssize_t n = recv(from, buf, sizeof buf, 0);
    if (n <= 0) {
      ended = true;
      continue;
    }
    std::size_t len = static_cast<std::size_t>(n);
    cut_kind cut = cut_kind::none;
    if (from_client) len = upstream_room(buf, len, &cut);
    if (!from_client && answers_lost()) continue;
    // Jitter never reorders: a chunk is due no sooner than the one before it.
    time_point due = due_after(clock_type::now());
    if (due < last_due) due = last_due;
    last_due = due;
    queue.push_back({due, std::string(buf, len), cut});
    if (cut == cut_kind::closed) ended = true;  // nothing more is read from a connection being cut
    if (cut == cut_kind::silent) {
      // From here the client hears nothing; what it sends after the cut's
      // byte is dropped once the bytes before it have passed.
      cut_pending = true;
      c->silent = true;
      silence_others(c.get());
    }
  }
}
