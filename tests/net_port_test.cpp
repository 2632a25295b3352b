// Network port names and the telnet layer of RFC 2217, on their own; and the
// network port against a scripted server on loopback for what a real one
// never does (another rate applied, a sub-negotiation value holding 0xFF,
// a server that closes, one that stops answering), and its waits cut short
// by a Ctrl-C.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "interrupt.h"
#include "live_program.h"
#include "net_error.h"
#include "net_serial.h"
#include "net_socket.h"
#include "net_url.h"
#include "port_word.h"
#include "run_program.h"
#include "serial_port.h"
#include "telnet_codec.h"

namespace {

using namespace telnet;

// Bytes by value: no literal's NUL cuts them short.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(PortUrl, ParsesHostsAndRefusesMalformedNames) {
  struct row {
    const char* name;
    bool ok;
    net_scheme scheme;
    const char* host;
    const char* port;
    const char* why;  // part of the refusal
  };
  const row rows[] = {
      {"rfc2217://127.0.0.1:2000", true, net_scheme::rfc2217, "127.0.0.1", "2000", ""},
      {"RFC2217://site-pc.example_lan:65535", true, net_scheme::rfc2217, "site-pc.example_lan",
       "65535", ""},
      {"socket://localhost:1", true, net_scheme::raw, "localhost", "1", ""},
      {"rfc2217://[::1]:4001", true, net_scheme::rfc2217, "::1", "4001", ""},
      {"socket://[fe80::1:2]:00080", true, net_scheme::raw, "fe80::1:2", "80", ""},
      {"rfc2217://127.0.0.1", false, {}, "", "", "no ':PORT'"},
      {"rfc2217://:2000", false, {}, "", "", "no host"},
      {"rfc2217://host:", false, {}, "", "", "no number"},
      {"rfc2217://host:20x", false, {}, "", "", "no number"},
      {"rfc2217://host:0", false, {}, "", "", "1..65535"},
      {"rfc2217://host:65536", false, {}, "", "", "1..65535"},
      {"rfc2217://host:1234567", false, {}, "", "", "1..65535"},
      {"rfc2217://::1:4001", false, {}, "", "", "brackets"},
      {"rfc2217://[::1:4001", false, {}, "", "", "no ']'"},
      {"rfc2217://[::1]4001", false, {}, "", "", "no ':PORT'"},
      {"rfc2217://[zz]:4001", false, {}, "", "", "bad host"},
      {"rfc2217://ho st:4001", false, {}, "", "", "bad host"},
      {"rfc2217://host/x:4001", false, {}, "", "", "bad host"},
      {"telnet://host:23", false, {}, "", "", "no scheme"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    port_url url;
    char error[300] = "";
    ASSERT_EQ(parse_port_url(r.name, &url, error, sizeof error), r.ok) << error;
    if (r.ok) {
      EXPECT_EQ(url.scheme, r.scheme);
      EXPECT_STREQ(url.host, r.host);
      EXPECT_STREQ(url.port, r.port);
    } else {
      EXPECT_NE(std::string(error).find(r.why), std::string::npos) << error;
      EXPECT_NE(std::string(error).find(r.name), std::string::npos) << error;
    }
  }
  port_url url;
  char error[300];
  const std::string long_host = "rfc2217://" + std::string(300, 'a') + ":1";
  EXPECT_FALSE(parse_port_url(long_host.c_str(), &url, error, sizeof error));
}

// A socket:// name gives the rate of its server's line; anything else in a
// query is refused with what is accepted.
TEST(PortUrl, ASocketNameGivesItsRateAndNothingElse) {
  struct row {
    const char* name;
    long rate;        // 0: refused
    const char* why;  // part of the refusal
  };
  const row rows[] = {
      {"socket://h:1", 19200, ""},
      {"socket://h:1?rate=57600", 57600, ""},
      {"socket://[::1]:7?rate=4800", 4800, ""},
      {"rfc2217://h:1", 0, ""},  // no rate of its own: it sets one
      {"socket://h:1?rate=1234", -1, "?rate= takes one of 4800 9600 19200 38400 57600"},
      {"socket://h:1?rate=", -1, "?rate= takes one of"},
      {"socket://h:1?rate=9600x", -1, "?rate= takes one of"},
      {"socket://h:1?speed=9600", -1, "unknown query \"?speed=9600\": socket:// takes ?rate=N"},
      {"socket://h:1?", -1, "unknown query"},
      {"rfc2217://h:1?rate=9600", -1, "rfc2217:// takes no query"},
      {"socket://h?rate=9600", -1, "no ':PORT'"},  // the address is judged first
  };
  for (const row& r : rows) {
    port_url url;
    char error[400] = "";
    const bool ok = parse_port_url(r.name, &url, error, sizeof error);
    EXPECT_EQ(ok, r.rate >= 0) << r.name << ": " << error;
    if (ok) {
      EXPECT_EQ(url.rate, r.rate) << r.name;
    } else {
      EXPECT_NE(std::string(error).find(r.why), std::string::npos) << r.name << ": " << error;
    }
  }
  // The resolver gives the rate, and the reason for refusing another, from one place.
  const port_target fixed = resolve_port("socket://h:1?rate=9600");
  EXPECT_EQ(fixed.fixed_rate, 9600);
  EXPECT_NE(fixed.fixed_rate_reason.find("9600 baud here"), std::string::npos);
  EXPECT_EQ(resolve_port("rfc2217://h:1").fixed_rate, 0);
}

TEST(PortUrl, ComNumbersMappedToNetworkNamesGoToTheNetwork) {
  setenv("ZENTROVANE_COM7", "rfc2217://127.0.0.1:7000", 1);
  setenv("ZENTROVANE_COM8", "/dev/ttyUSB0", 1);
  struct {
    const char* word;
    port_kind kind;
    const char* opens;
  } const words[] = {
      {"COM7", port_kind::network, "rfc2217://127.0.0.1:7000"},
      {"com7", port_kind::network, "rfc2217://127.0.0.1:7000"},
      {"COM8", port_kind::local, "/dev/ttyUSB0"},
      {"COM9", port_kind::local, "/dev/ttyS8"},
      {"/dev/ttyS0", port_kind::local, "/dev/ttyS0"},
      {"socket://h:1", port_kind::network, "socket://h:1"},
      {"socket://bad", port_kind::network, "socket://bad"},  // refused when it opens
      {"COM21", port_kind::none, ""},
  };
  for (const auto& w : words) {
    const port_target t = resolve_port(w.word);
    EXPECT_EQ(t.kind, w.kind) << w.word;
    EXPECT_EQ(t.opens, w.opens) << w.word;
    const serial_ops* table = w.kind == port_kind::network ? &network_serial_ops()
                              : w.kind == port_kind::local ? &system_serial_ops()
                                                           : nullptr;
    EXPECT_EQ(t.ops, table) << w.word;
  }
  unsetenv("ZENTROVANE_COM7");
  unsetenv("ZENTROVANE_COM8");
}

struct recorder : telnet_handler {
  std::vector<std::string> events;
  void option(std::uint8_t verb, std::uint8_t opt) override {
    events.push_back("opt " + std::to_string(verb) + " " + std::to_string(opt));
  }
  void subnegotiation(const std::uint8_t* body, std::size_t len) override {
    std::string e = "sb";
    for (std::size_t i = 0; i < len; ++i) e += " " + std::to_string(body[i]);
    events.push_back(e);
  }
};

// Every way to cut the stream in two, and byte by byte, decodes alike.
TEST(TelnetDecoder, GivesTheSameBytesAndCommandsWhereverReadsSplitTheStream) {
  // Data with a doubled IAC; WILL BINARY; a baud answer whose value holds
  // a doubled IAC; NOP; a modem state notification; data with a NUL; DO COM-PORT.
  const std::string wire =
      B({'a', 255, 255, 'b', 255, 251, 0,  'c', 255, 250, 44,  101,  1, 0,    0,   255, 255, 255,
         240, 255, 241, 'd', 255, 250, 44, 107, 48,  255, 240, '\r', 0, '\n', 255, 253, 44});
  const std::string expected_data = B({'a', 255, 'b', 'c', 'd', '\r', 0, '\n'});
  const std::vector<std::string> expected_events = {"opt 251 0", "sb 44 101 1 0 0 255",
                                                    "sb 44 107 48", "opt 253 44"};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(wire.data());
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    SCOPED_TRACE(cut);
    telnet_decoder d;
    recorder r;
    std::string data;
    d.feed(bytes, cut, data, r);
    d.feed(bytes + cut, wire.size() - cut, data, r);
    EXPECT_EQ(data, expected_data);
    EXPECT_EQ(r.events, expected_events);
  }
  telnet_decoder d;
  recorder r;
  std::string data;
  for (std::size_t i = 0; i < wire.size(); ++i) d.feed(bytes + i, 1, data, r);
  EXPECT_EQ(data, expected_data);
  EXPECT_EQ(r.events, expected_events);
}

TEST(TelnetDecoder, AnOverlongSubnegotiationIsCutNotOverrun) {
  std::string wire = "\xff\xfa\x2c";
  wire += std::string(500, 'x');
  wire += "\xff\xf0z";
  telnet_decoder d;
  recorder r;
  std::string data;
  d.feed(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), data, r);
  EXPECT_EQ(data, "z");
  ASSERT_EQ(r.events.size(), 1u);
}

TEST(TelnetEncoding, DoublesIacInDataAndInSubnegotiationValues) {
  const std::uint8_t data[] = {0x41, 0xFF, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(telnet_escape(data, sizeof data), B({'A', 255, 255, 0, 255, 255, 255, 255}));
  const std::uint8_t rate[] = {0x00, 0x00, 0xFF, 0x10};
  EXPECT_EQ(telnet_subneg(OPT_COM_PORT, CPO_SET_BAUDRATE, rate, 4),
            B({255, 250, 44, 1, 0, 0, 255, 255, 0x10, 255, 240}));
}

// A listening socket on a free port of 127.0.0.1.
int loopback_listener(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  listen(fd, 4);
  return fd;
}

// A scripted RFC 2217 server on a loopback port: answers the option offers,
// sends its greeting, then runs `script` on what the client sends.
class scripted_server {
 public:
  explicit scripted_server(std::function<void(int fd)> script, std::string greeting = "") {
    listener_ = loopback_listener(&port_);
    // Every connection alike, as a real server's: a client that tries
    // again meets the same script.
    thread_ = std::thread([this, script, greeting] {
      for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
        const std::string yes =
            B({255, 253, 44, 255, 253, 0, 255, 251, 0});  // DO COM-PORT, DO/WILL BINARY
        (void)!write(fd, yes.data(), yes.size());
        (void)!write(fd, greeting.data(), greeting.size());
        script(fd);
        close(fd);
      }
    });
  }
  ~scripted_server() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_;
  int port_ = 0;
  std::thread thread_;
};

// What the client sent until it fell quiet for a moment.
std::string take(int fd, int quiet_ms = 300) {
  std::string got;
  timeval tv = {0, quiet_ms * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

std::string answer(std::uint8_t command, const std::string& value) {
  return B({255, 250, 44, command + SERVER_OFFSET}) + value + B({255, 240});
}

std::string open_failure(const std::string& url, long baud) {
  connection c;
  testing::internal::CaptureStdout();
  const port_result r = open_port_named(c, url.c_str(), baud);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(r, PORT_OK);
  EXPECT_EQ(c.device, nullptr);
  return out;
}

TEST(NetworkPort, AServerThatAppliesAnotherRateIsAFailure) {
  scripted_server server([](int fd) {
    take(fd);
    const std::string replies = answer(CPO_SET_BAUDRATE, B({0, 0, 0x4b, 0})) +
                                answer(CPO_SET_DATASIZE, "\x08") + answer(CPO_SET_PARITY, "\x01") +
                                answer(CPO_SET_STOPSIZE, "\x01");
    (void)!write(fd, replies.data(), replies.size());
    take(fd);
  });
  const std::string out = open_failure(server.url(), 57600);
  EXPECT_NE(out.find("set 19200 baud instead of 57600"), std::string::npos) << out;
}

TEST(NetworkPort, SendsTheRateWithIacDoubledAndReadsTheDeviceBytesThroughTheTelnetLayer) {
  std::string seen;
  {
    scripted_server server(
        [&seen](int fd) {
          seen = take(fd);
          // A rate of 0x0000FF00 would be doubled; 57600 is 00 00 E1 00.
          const std::string settings =
              answer(CPO_SET_BAUDRATE, B({0, 0, 0xe1, 0})) + answer(CPO_SET_DATASIZE, "\x08") +
              answer(CPO_SET_PARITY, "\x01") + answer(CPO_SET_STOPSIZE, "\x01");
          (void)!write(fd, settings.data(), settings.size());
          seen += take(fd);  // the purge
          // Stale bytes, the purge's answer, a notification and the device's bytes in one read.
          const std::string purged =
              "old" + answer(CPO_PURGE_DATA, "\x01") + answer(6, "\x60") + B({'x', 255, 255, 'y'});
          (void)!write(fd, purged.data(), purged.size());
          seen += take(fd);
        },
        // Options it does not know, both ways: WILL ECHO, DO TERMINAL-TYPE.
        B({255, 251, 1, 255, 253, 24}));
    connection c;
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_port_named(c, server.url().c_str(), 57600), PORT_OK);
    testing::internal::GetCapturedStdout();
    unsigned char buf[8] = {};
    const int n = read_port(c, c.port_name, buf, 3, 500);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)), "x\xffy");
    const unsigned char out[] = {0x03, 0xFF, 0x0A};
    EXPECT_EQ(write_port(c, c.port_name, out, 3), 3);
    close_port(c);
  }  // the server has seen all
  EXPECT_NE(seen.find(B({255, 250, 44, 1, 0, 0, 0xe1, 0, 255, 240})), std::string::npos);
  EXPECT_NE(seen.find(B({255, 250, 44, 12, 1, 255, 240})), std::string::npos);
  EXPECT_NE(seen.find(B({3, 255, 255, 10})), std::string::npos);
  EXPECT_NE(seen.find(B({255, 254, 1})), std::string::npos);   // DONT ECHO
  EXPECT_NE(seen.find(B({255, 252, 24})), std::string::npos);  // WONT TERMINAL-TYPE
}

TEST(NetworkPort, AServerThatClosesBeforeAnsweringIsAClearFailure) {
  scripted_server server([](int fd) { take(fd, 100); });
  const std::string out = open_failure(server.url(), 19200);
  EXPECT_NE(out.find("closed the connection"), std::string::npos) << out;
}

// A raw TCP server that takes each connection and closes it at once, as
// ser2net does while its port is held by another client.
class closing_server {
 public:
  closing_server() {
    listener_ = loopback_listener(&port_);
    thread_ = std::thread([this] {
      for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) close(fd);
    });
  }
  ~closing_server() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string where() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_;
  int port_ = 0;
  std::thread thread_;
};

// The back-end's own failures are no system's: the operator reads the text
// and no internal number posing as a system error code.
TEST(NetworkPort, AServerThatClosesAtOnceShowsItsTextAndNoSystemCode) {
  closing_server server;
  const program_result r = run_host("connect socket://" + server.where() + "\nexit\n");
  EXPECT_NE(r.err.find("the server " + server.where() + " closed the connection"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Return code 26\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("system error code"), std::string::npos) << r.err;
  // At once, before it sent anything: the likely reasons and what to do.
  EXPECT_NE(r.err.find("closed the connection at once: its port may be in use by another client, "
                       "or was released a moment ago (try again in a second)"),
            std::string::npos)
      << r.err;
}

// A Ctrl-C while the TCP connection is still being made ends the connect
// with the usual cancel line. The server's queue of connections is full, so
// its kernel leaves a new one unanswered.
TEST(NetworkPort, CtrlCWhileTheConnectionIsMadeCancelsTheConnect) {
  int port = 0;
  const int listener = loopback_listener(&port);
  listen(listener, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  std::vector<int> queued;
  for (bool answered = true; answered && queued.size() < 16;) {
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    (void)!connect(queued.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd ready = {queued.back(), POLLOUT, 0};
    answered = poll(&ready, 1, 300) == 1;
  }
  const std::string url = "socket://127.0.0.1:" + std::to_string(port);
  const interrupted_connect c = ctrl_c_during_connect(url, 300);
  for (int fd : queued) close(fd);
  close(listener);
  ASSERT_TRUE(c.connecting) << c.out;
  EXPECT_TRUE(c.cancelled) << c.out << c.err;
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out.find("Interrupted system call"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("could not open"), std::string::npos) << c.out;
  // It came while the connection was made: the line was never set up.
  EXPECT_EQ(c.out.find("Network round trip"), std::string::npos) << c.out;
}

// Each own code keeps its own text: a later failure of another kind does not
// change what an earlier code says.
TEST(NetworkPort, EveryFailureCodeKeepsItsOwnText) {
  const serial_ops& net = network_serial_ops();
  char text[512];
  int malformed = 0;
  ASSERT_EQ(net.open("socket://no-port-here", &malformed), nullptr);
  closing_server server;
  int unused = 0;
  serial_device* dev = net.open(("socket://" + server.where()).c_str(), &unused);
  ASSERT_NE(dev, nullptr);
  net.set_line(dev, {19200, 8, 1, false, false, true});
  unsigned char buf[4];
  int got = 0;
  net.set_timeouts(dev, {0, 0, 2000, 0, 100});
  EXPECT_FALSE(net.read(dev, buf, sizeof buf, &got));
  const int closed = net.last_error(dev);
  net.close(dev);
  EXPECT_NE(closed, malformed);
  EXPECT_LT(malformed, 0);
  net.error_text(malformed, text, sizeof text);
  EXPECT_NE(std::string(text).find("bad network port socket://no-port-here: no ':PORT'"),
            std::string::npos)
      << text;
  net.error_text(closed, text, sizeof text);
  EXPECT_NE(std::string(text).find("closed the connection"), std::string::npos) << text;
}

// A raw TCP server on a loopback port that runs `script` on each connection.
class raw_server {
 public:
  explicit raw_server(std::function<void(int fd)> script) {
    listener_ = loopback_listener(&port_);
    thread_ = std::thread([this, script] {
      for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
        script(fd);
        close(fd);
      }
    });
  }
  ~raw_server() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string url() const { return "socket://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_;
  int port_ = 0;
  std::thread thread_;
};

// Everything the client sends is taken and nothing answered, until it leaves.
void ignore_until_closed(int fd) {
  timeval tv = {0, 100 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

// An RFC 2217 server's answers to the line set at 57600 8N1, then to the purge.
void answer_setup(int fd) {
  take(fd);
  const std::string settings = answer(CPO_SET_BAUDRATE, B({0, 0, 0xe1, 0})) +
                               answer(CPO_SET_DATASIZE, "\x08") + answer(CPO_SET_PARITY, "\x01") +
                               answer(CPO_SET_STOPSIZE, "\x01");
  (void)!write(fd, settings.data(), settings.size());
  take(fd);
  const std::string purged = answer(CPO_PURGE_DATA, "\x01");
  (void)!write(fd, purged.data(), purged.size());
}

// A network port opened by its table, the line set as the link sets it.
serial_device* open_set_up(const std::string& url) {
  const serial_ops& net = network_serial_ops();
  int error = 0;
  serial_device* dev = net.open(url.c_str(), &error);
  if (dev == nullptr) return nullptr;
  const long rate = url.rfind("rfc2217", 0) == 0 ? 57600 : 19200;
  EXPECT_TRUE(net.set_line(dev, {rate, 8, 1, false, false, true}));
  EXPECT_TRUE(net.purge(dev));
  net.set_timeouts(dev, {0, 0, 2000, 0, 100});
  return dev;
}

std::string text_of(int code) {
  char text[512];
  network_serial_ops().error_text(code, text, sizeof text);
  return text;
}

// What a read brought: the bytes, or "failed".
std::string read_some(serial_device* dev, int size) {
  char buf[64] = {};
  int got = 0;
  if (!network_serial_ops().read(dev, buf, size, &got)) return "failed";
  return std::string(buf, static_cast<std::size_t>(got));
}

// The server's last bytes and its close may come in one helping: the reads
// hand over every byte before one reports the close. A probe the close cut
// short is unanswered, not lost, while bytes wait to be read.
TEST(NetworkPort, BytesSentBeforeACloseAreReadBeforeTheClose) {
  const serial_ops& net = network_serial_ops();
  raw_server last_words([](int fd) {
    char asked;
    if (read(fd, &asked, 1) == 1) (void)!write(fd, "bye", 3);
  });
  const struct {
    const char* what;
    std::vector<int> sizes;
    std::vector<std::string> reads;
  } cases[] = {
      {"one read", {8}, {"bye"}},
      {"in pieces", {2, 8}, {"by", "e"}},
      {"to the byte", {3}, {"bye"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serial_device* dev = open_set_up(last_words.url());
    ASSERT_NE(dev, nullptr);
    int sent = 0;
    ASSERT_TRUE(net.write(dev, "?", 1, &sent));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // bytes and close arrived
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(read_some(dev, c.sizes[i]), c.reads[i]);
    EXPECT_EQ(net.last_error(dev), 0);
    EXPECT_EQ(read_some(dev, 8), "failed");
    EXPECT_EQ(net.last_error(dev), NET_CLOSED);
    EXPECT_EQ(read_some(dev, 8), "failed");  // and so on
    net.close(dev);
  }

  scripted_server probed([](int fd) {
    answer_setup(fd);
    take(fd);  // the probe
    (void)!write(fd, "last", 4);
  });
  serial_device* dev = open_set_up(probed.url());
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(net.probe(dev, 2000), -1);
  EXPECT_FALSE(net.gone(net.last_error(dev)));
  EXPECT_EQ(net.last_error(dev), NET_NO_PROBE_ANSWER);
  EXPECT_EQ(read_some(dev, 8), "last");
  EXPECT_EQ(read_some(dev, 8), "failed");
  EXPECT_TRUE(net.gone(net.last_error(dev)));
  net.close(dev);
}

// A write the server took no more of in its time, then a probe it does not
// answer: neither is a loss, each says what happened, and the link goes on.
TEST(NetworkPort, AnOldFailureNeverMakesAProbeWithoutAnAnswerALoss) {
  std::atomic<bool> reading{false};
  scripted_server server([&reading](int fd) {
    answer_setup(fd);
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ignore_until_closed(fd);
  });
  const std::string where = server.url().substr(std::string("rfc2217://").size());
  connection c;
  testing::internal::CaptureStdout();
  ASSERT_EQ(open_port_named(c, server.url().c_str(), 57600), PORT_OK);
  testing::internal::GetCapturedStdout();

  const std::string big(32 << 20, 'u');  // more than both sides' buffers hold
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_port(c, c.port_name, big.data(), static_cast<int>(big.size())),
            PORT_WRITE_FAILED);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("got error on port " + server.url() + ": the server " + where +
                     " took no more bytes in "),
            std::string::npos)
      << out;
  EXPECT_FALSE(c.write_lost);
  EXPECT_FALSE(link_stopped(c));

  reading = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server took it all
  EXPECT_EQ(write_port(c, c.port_name, "x", 1), 1);
  EXPECT_EQ(port_error(c), 0);
  EXPECT_EQ(probe_port(c, 300), -1);
  EXPECT_FALSE(link_stopped(c));
  EXPECT_EQ(port_error(c), NET_NO_PROBE_ANSWER);
  EXPECT_STREQ(sys_error_text(c),
               ("the server " + where + " did not answer a query of its rate in 300 ms").c_str());
  // A later failure of another kind leaves that text as it was.
  EXPECT_EQ(text_of(NET_CLOSED).find("query"), std::string::npos);
  close_port(c);
}

// Raw TCP has no purge marker: the purge drops what comes until the line has
// been quiet for the link's round trip as followed, not the time the TCP
// connection took to be made (nothing, on loopback).
TEST(NetworkPort, ASocketPurgeWaitsTheLinksRoundTrip) {
  const serial_ops& net = network_serial_ops();
  raw_server slow_echo([](int fd) {
    char b;
    while (read(fd, &b, 1) == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      (void)!write(fd, &b, 1);
    }
  });
  serial_device* dev = open_set_up(slow_echo.url());
  ASSERT_NE(dev, nullptr);
  int sent = 0;
  ASSERT_TRUE(net.write(dev, "a", 1, &sent));
  EXPECT_EQ(read_some(dev, 1), "a");  // the link's round trip: 400 ms
  ASSERT_TRUE(net.write(dev, "b", 1, &sent));
  EXPECT_TRUE(net.purge(dev));  // the echo of b is on its way
  net.set_timeouts(dev, {0, 0, 600, 0, 100});
  EXPECT_EQ(read_some(dev, 1), "");
  net.close(dev);
}

// Data the server never acknowledges ends the connection within half a
// minute, not the system's quarter of an hour.
TEST(NetworkPort, UnacknowledgedDataIsBounded) {
  int port = 0;
  const int listener = loopback_listener(&port);
  net_sock s = NET_NO_SOCKET;
  std::string lookup_error;
  ASSERT_EQ(net_connect("127.0.0.1", std::to_string(port).c_str(), 1000, &s, &lookup_error), 0);
  unsigned limit_ms = 0;
  socklen_t size = sizeof limit_ms;
  ASSERT_EQ(getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_USER_TIMEOUT, &limit_ms, &size), 0);
  EXPECT_GE(limit_ms, 20000u);
  EXPECT_LE(limit_ms, 30000u);
  EXPECT_TRUE(network_serial_ops().gone(ETIMEDOUT));  // what the socket then says
  net_close(s);
  close(listener);
}

using steady = std::chrono::steady_clock;

// How long a wait went on after a Ctrl-C came, taken by another thread than
// the waiting one (in the program, the host name's look-up has one).
long ms_after_ctrl_c(int after_ms, const std::function<void()>& wait) {
  interrupts_install();
  std::atomic<steady::time_point> at{steady::time_point::max()};
  std::thread key([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    at = steady::now();
    raise(SIGINT);  // on this thread
  });
  wait();
  const auto ended = steady::now();
  key.join();
  EXPECT_TRUE(take_interrupt());
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(ended - at.load()).count());
}

// A host whose look-up takes seconds.
int slow_lookup(const char*, const char* port, const addrinfo* hints, addrinfo** found) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return getaddrinfo("127.0.0.1", port, hints, found);
}

// Every wait of the network port ends within half a second of a Ctrl-C,
// whenever it comes and whichever thread takes it: the read's window, the
// probe's, a pause, the host name's look-up.
TEST(NetworkPort, EveryWaitEndsAtOnceOnACtrlC) {
  const serial_ops& net = network_serial_ops();
  raw_server silent(ignore_until_closed);
  scripted_server unanswering([](int fd) {
    answer_setup(fd);
    ignore_until_closed(fd);
  });
  serial_device* raw = open_set_up(silent.url());
  serial_device* telnet = open_set_up(unanswering.url());
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(telnet, nullptr);
  net.set_timeouts(raw, {0, 0, 10000, 0, 100});
  const struct {
    const char* what;
    std::function<int()> wait;  // the failure's code
  } waits[] = {
      {"a read window",
       [&] {
         EXPECT_EQ(read_some(raw, 8), "failed");
         return net.last_error(raw);
       }},
      {"a probe",
       [&] {
         EXPECT_EQ(net.probe(telnet, 10000), -1);
         return net.last_error(telnet);
       }},
      {"a pause",
       [&] {
         net.pause_ms(10000);
         return EINTR;
       }},
      {"a look-up",
       [&] {
         net_sock s = NET_NO_SOCKET;
         std::string lookup_error;
         const int code = net_connect("slow.invalid", "1", 1000, &s, &lookup_error, slow_lookup);
         EXPECT_EQ(s, NET_NO_SOCKET);
         EXPECT_EQ(lookup_error, "");
         return code;
       }},
  };
  for (const auto& w : waits) {
    for (int after_ms : {30, 120, 250}) {
      SCOPED_TRACE(std::string(w.what) + " at " + std::to_string(after_ms) + " ms");
      int code = 0;
      EXPECT_LT(ms_after_ctrl_c(after_ms, [&] { code = w.wait(); }), 500);
      EXPECT_EQ(code, EINTR);
    }
  }
  net.close(raw);
  net.close(telnet);
}

}  // namespace
