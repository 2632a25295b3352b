// The test relay itself: jitter never reorders, a stall holds every byte for
// its time, a cut closes both sides right behind the chosen byte, and the
// silent faults leave the client's side open and deaf while the target's
// side is let go, answers lost, or every connection black-holed for a time.
#include "delay_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

using clock_type = std::chrono::steady_clock;

// A listening socket on loopback, the relay's target, and one client
// connected through the relay with the server's end accepted.
struct relayed_pair {
  explicit relayed_pair(relay_faults faults, int delay_ms = 20) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 1);
    relay = std::make_unique<delay_relay>(ntohs(a.sin_port), delay_ms, std::move(faults));
    client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in r = loopback(relay->port());
    connect(client, reinterpret_cast<const sockaddr*>(&r), sizeof r);
    pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1) server = accept(listener, nullptr, nullptr);
  }
  ~relayed_pair() {
    close(client);
    close(server);
    relay.reset();
    close(listener);
  }
  // Another client through the relay, and the server's end of it when the
  // target took it within wait_ms (else -1).
  std::pair<int, int> another(int wait_ms = 2000) const {
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in r = loopback(relay->port());
    connect(c, reinterpret_cast<const sockaddr*>(&r), sizeof r);
    pollfd p = {listener, POLLIN, 0};
    const int s = poll(&p, 1, wait_ms) == 1 ? accept(listener, nullptr, nullptr) : -1;
    return {c, s};
  }
  // What arrives at fd until it ends or nothing comes for quiet_ms.
  static std::string drain(int fd, int quiet_ms, bool* ended = nullptr) {
    std::string got;
    for (;;) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) != 1) return got;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (ended != nullptr) *ended = true;
        return got;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  int listener = -1, client = -1, server = -1;
  std::unique_ptr<delay_relay> relay;
};

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += std::to_string(i) + ",";
  return s;
}

}  // namespace

TEST(DelayRelay, JitterKeepsTheOrder) {
  relay_faults faults;
  faults.jitter_ms = 40;
  faults.seed = 7;
  relayed_pair pair(faults);
  ASSERT_GE(pair.server, 0);
  std::string sent;
  for (int i = 0; i < 60; ++i) {
    const std::string piece = numbered(i * 5, i * 5 + 5);
    send(pair.client, piece.data(), piece.size(), MSG_NOSIGNAL);
    sent += piece;
    usleep(3000);
  }
  EXPECT_EQ(relayed_pair::drain(pair.server, 500), sent);
}

TEST(DelayRelay, AStallHoldsBothDirections) {
  relay_faults faults;
  faults.stalls = {{4, 400}};
  relayed_pair pair(faults);
  ASSERT_GE(pair.server, 0);
  const auto start = clock_type::now();
  send(pair.client, "ping", 4, MSG_NOSIGNAL);
  pollfd p = {pair.server, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  const auto held = clock_type::now() - start;
  EXPECT_EQ(relayed_pair::drain(pair.server, 200), "ping");
  send(pair.server, "pong", 4, MSG_NOSIGNAL);
  EXPECT_EQ(relayed_pair::drain(pair.client, 300), "pong");
  EXPECT_GE(held, std::chrono::milliseconds(400));
  EXPECT_LT(held, std::chrono::milliseconds(1500));
  EXPECT_EQ(pair.relay->stalls_done(), 1);
}

TEST(DelayRelay, ACutClosesBothSidesBehindTheChosenByte) {
  relay_faults faults;
  faults.cuts = {1000};
  relayed_pair pair(faults);
  ASSERT_GE(pair.server, 0);
  const std::string bytes(3000, 'x');
  send(pair.client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  bool server_ended = false, client_ended = false;
  EXPECT_EQ(relayed_pair::drain(pair.server, 2000, &server_ended).size(), 1000u);
  EXPECT_TRUE(server_ended);
  relayed_pair::drain(pair.client, 2000, &client_ended);
  EXPECT_TRUE(client_ended);
  EXPECT_EQ(pair.relay->cuts_done(), 1);
}

// Both ends of a connection through the relay, closed when done.
struct ends {
  explicit ends(std::pair<int, int> p) : client(p.first), server(p.second) {}
  ~ends() {
    close(client);
    if (server >= 0) close(server);
  }
  int client, server;
};

bool sends(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A connection made after a fault carries bytes both ways again.
void expect_carries(const ends& e, int wait_ms) {
  ASSERT_GE(e.server, 0);
  ASSERT_TRUE(sends(e.client, "ping"));
  EXPECT_EQ(relayed_pair::drain(e.server, wait_ms), "ping");
  ASSERT_TRUE(sends(e.server, "pong"));
  EXPECT_EQ(relayed_pair::drain(e.client, wait_ms), "pong");
}

// The target sees its connection end right behind the chosen byte; the
// client's stays open, takes bytes and hears nothing, not even the answer
// the target sent before the cut reached it. The next connection works.
TEST(DelayRelay, ASilentCutLetsTheTargetGoAndLeavesTheClientDeaf) {
  relay_faults faults;
  faults.silent_cuts = {1000};
  relayed_pair pair(faults, 100);
  ASSERT_GE(pair.server, 0);
  ASSERT_TRUE(sends(pair.client, std::string(3000, 'x')));
  usleep(20000);
  ASSERT_TRUE(sends(pair.server, "late answer"));
  bool server_ended = false, client_ended = false;
  EXPECT_EQ(relayed_pair::drain(pair.server, 2000, &server_ended).size(), 1000u);
  EXPECT_TRUE(server_ended);
  EXPECT_TRUE(sends(pair.client, std::string(100000, 'y')));
  EXPECT_EQ(relayed_pair::drain(pair.client, 500, &client_ended), "");
  EXPECT_FALSE(client_ended);
  EXPECT_EQ(pair.relay->silent_cuts_done(), 1);
  EXPECT_EQ(pair.relay->cuts_done(), 0);

  expect_carries(ends(pair.another()), 400);
}

// From the chosen byte, for its time, the target's answers are dropped while
// the client's bytes still reach it; then answers pass again.
TEST(DelayRelay, LostAnswersDropOnlyWhatTheTargetSends) {
  relay_faults faults;
  faults.lost_answers = {{4, 700}};
  relayed_pair pair(faults);
  ASSERT_GE(pair.server, 0);
  ASSERT_TRUE(sends(pair.client, "ping"));
  EXPECT_EQ(relayed_pair::drain(pair.server, 200), "ping");
  ASSERT_TRUE(sends(pair.server, "lost"));
  ASSERT_TRUE(sends(pair.client, "more"));
  EXPECT_EQ(relayed_pair::drain(pair.server, 200), "more");
  EXPECT_EQ(relayed_pair::drain(pair.client, 200), "");
  usleep(500000);
  ASSERT_TRUE(sends(pair.server, "back"));
  EXPECT_EQ(relayed_pair::drain(pair.client, 300), "back");
  EXPECT_EQ(pair.relay->losses_done(), 1);
}

// An outage silences the connection it began on as a silent cut does; a
// connection made during it is accepted but never reaches the target; one
// made after it works.
TEST(DelayRelay, AnOutageBlackHolesNewConnectionsUntilItEnds) {
  relay_faults faults;
  faults.outages = {{4, 1500}};
  relayed_pair pair(faults);
  ASSERT_GE(pair.server, 0);
  const auto start = clock_type::now();
  ASSERT_TRUE(sends(pair.client, "ping"));
  bool server_ended = false, client_ended = false;
  EXPECT_EQ(relayed_pair::drain(pair.server, 500, &server_ended), "ping");
  EXPECT_TRUE(server_ended);
  EXPECT_EQ(relayed_pair::drain(pair.client, 100, &client_ended), "");
  EXPECT_FALSE(client_ended);
  {
    ends during(pair.another(300));
    EXPECT_LT(during.server, 0);
    EXPECT_TRUE(sends(during.client, "anyone?"));
    EXPECT_EQ(relayed_pair::drain(during.client, 200, &client_ended), "");
    EXPECT_FALSE(client_ended);
  }
  EXPECT_EQ(pair.relay->black_holed(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600) - (clock_type::now() - start));
  expect_carries(ends(pair.another()), 300);
  EXPECT_EQ(pair.relay->outages_done(), 1);
  EXPECT_EQ(pair.relay->black_holed(), 1);
}
