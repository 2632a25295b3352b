#include "net_serial.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "interrupt.h"
#include "net_socket.h"
#include "net_url.h"
#include "rtt_estimator.h"
#include "telnet_codec.h"

namespace {

using namespace telnet;
using clock_type = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

constexpr int CONNECT_MS = 5000;    // the TCP connection
constexpr int NEGOTIATE_MS = 3000;  // the server's answers to the option offers
constexpr int ANSWER_MS = 3000;     // each line setting's answer, beyond the round trip
constexpr int PURGE_MS = 1000;      // the purge's answer, beyond the round trip
constexpr int QUIET_MARGIN_MS = 50;
constexpr int QUIET_LIMIT_MS = 2000;
constexpr int SETTLE_MS = 20;  // beyond the line time and round trip before a rate change

// Failures of this back-end's own, above any system code.
enum own_code : int {
  NET_BAD_NAME = 0x7A000001,
  NET_LOOKUP,
  NET_NOT_RFC2217,
  NET_REFUSED_SETTING,
  NET_NO_ANSWER,
  NET_CLOSED,
  NET_RAW_RATE,
};

int last_code = 0;
char own_text[512] = "";

bool fail(int code) {
  last_code = code;
  return false;
}

bool fail_own(own_code code, const char* text) {
  std::snprintf(own_text, sizeof own_text, "%s", text);
  return fail(code);
}

enum class opt_state : std::uint8_t { off, asked, on, refused };

// The link's round trip, followed through the session: a write to a quiet
// line opens an exchange, the first byte back closes it with a sample, a
// read that ends with nothing backs the windows off and leaves the next
// exchange unsampled (it is likely a copy sent again: Karn's rule).
struct link_rtt {
  rtt_estimator estimate;
  bool asking = false;
  bool unsampled = false;  // the open exchange gives no sample
  clock_type::time_point asked_at{};
  bool probe_lost = false;  // a probe's answer may still come: the next one gives no sample

  long allowance(long fallback_ms) const {
    return estimate.known() ? estimate.allowance() : fallback_ms;
  }
  void sent(clock_type::time_point left_line, bool line_quiet) {
    if (!line_quiet) return;
    if (asking) unsampled = true;
    asking = true;
    asked_at = left_line;
  }
  void answered(clock_type::time_point at) {
    if (!asking) return;
    if (!unsampled)
      estimate.sample(static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(at - asked_at).count()));
    asking = unsampled = false;
  }
  void unanswered() {
    if (!asking) return;
    estimate.backoff();
    unsampled = true;
  }
};

struct net_port : telnet_handler {
  std::string name;
  port_url url;
  std::string where;  // "host:port", an IPv6 address in brackets
  net_sock sock = NET_NO_SOCKET;
  telnet_decoder decoder;
  std::string pending;  // the device's bytes, received and not yet read
  std::string replies;  // telnet answers to send
  opt_state us[256] = {};
  opt_state him[256] = {};
  bool answered[SERVER_OFFSET] = {};
  std::uint8_t answer[SERVER_OFFSET][4] = {};
  long rate = 0;  // as the server applied it; 0 before the first setting
  line_settings line = {};
  port_timeouts timeouts = {};
  long rtt_ms = 0;  // as measured at open, for the message
  bool rtt_known = false;
  link_rtt link;
  clock_type::time_point line_busy_until = clock_type::now();  // bytes sent still on the line
  bool held = false;
  bool broken = false;  // the connection is gone; every call fails with broken_code
  int broken_code = 0;
  bool telnet() const { return url.scheme == net_scheme::rfc2217; }

  void option(std::uint8_t verb, std::uint8_t opt) override {
    const bool we_do = opt == OPT_BINARY || opt == OPT_COM_PORT;
    const bool he_may = opt == OPT_BINARY || opt == OPT_SGA;
    opt_state& mine = us[opt];
    opt_state& his = him[opt];
    switch (verb) {
      case WILL:
        if (!he_may) {
          replies += telnet_option(DONT, opt);
        } else if (his != opt_state::on) {
          if (his != opt_state::asked) replies += telnet_option(DO, opt);
          his = opt_state::on;
        }
        break;
      case WONT:
        if (his == opt_state::on) replies += telnet_option(DONT, opt);
        his = his == opt_state::asked ? opt_state::refused : opt_state::off;
        break;
      case DO:
        if (!we_do) {
          replies += telnet_option(WONT, opt);
        } else if (mine != opt_state::on) {
          if (mine != opt_state::asked) replies += telnet_option(WILL, opt);
          mine = opt_state::on;
        }
        break;
      case DONT:
        if (mine == opt_state::on) replies += telnet_option(WONT, opt);
        mine = mine == opt_state::asked ? opt_state::refused : opt_state::off;
        break;
      default: break;
    }
  }

  // Only the server's answers to COM-PORT-OPTION settings count; its
  // notifications (line and modem state, flow control) are ignored.
  void subnegotiation(const std::uint8_t* body, std::size_t len) override {
    if (len < 2 || body[0] != OPT_COM_PORT || body[1] < SERVER_OFFSET) return;
    const std::uint8_t command = static_cast<std::uint8_t>(body[1] - SERVER_OFFSET);
    if (command >= SERVER_OFFSET) return;
    answered[command] = true;
    // What the device sent before the server purged ends here; bytes behind
    // the answer, even in the same read, are kept.
    if (command == CPO_PURGE_DATA) pending.clear();
    std::memset(answer[command], 0, sizeof answer[command]);
    for (std::size_t i = 2; i < len && i < 6; ++i) answer[command][i - 2] = body[i];
  }
};

net_port* held_port = nullptr;  // kept by hold for the reopen that follows

net_port* port_of(serial_device* dev) { return reinterpret_cast<net_port*>(dev); }
serial_device* device_of(net_port* p) { return reinterpret_cast<serial_device*>(p); }

long ms_until(clock_type::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<ms>(t - clock_type::now()).count());
}

void destroy(net_port* p) {
  net_close(p->sock);
  delete p;
}

bool lost(net_port& p, int code) {
  p.broken = true;
  p.broken_code = code;
  return fail(code);
}

void closed_message(net_port& p) {
  std::snprintf(own_text, sizeof own_text, "the server %s closed the connection", p.where.c_str());
}

bool send_all(net_port& p, const std::string& wire, long timeout_ms, std::size_t* done) {
  *done = 0;
  const auto deadline = clock_type::now() + ms(timeout_ms);
  while (*done < wire.size()) {
    const long n = net_send(p.sock, wire.data() + *done, wire.size() - *done);
    if (n > 0) {
      *done += static_cast<std::size_t>(n);
      continue;
    }
    const int code = net_last_code();
    if (!net_would_block(code) && code != net_interrupt_code())
      return net_connection_lost(code) ? lost(p, code) : fail(code);
    if (stop_requested()) return fail(net_interrupt_code());
    const long left = ms_until(deadline);
    if (left <= 0) return fail(net_timeout_code());
    if (net_wait(p.sock, true, static_cast<int>(left)) < 0 &&
        net_last_code() != net_interrupt_code())
      return fail(net_last_code());
  }
  return true;
}

bool send_replies(net_port& p) {
  if (p.replies.empty()) return true;
  std::string out;
  out.swap(p.replies);
  std::size_t done = 0;
  return send_all(p, out, 1000, &done);
}

// Waits up to wait_ms for what the server sends and takes one helping of it:
// the device's bytes to pending, telnet commands answered. A wait that
// brings nothing is no failure; a closed connection is.
bool pump(net_port& p, long wait_ms) {
  const int ready = net_wait(p.sock, false, static_cast<int>(wait_ms < 0 ? 0 : wait_ms));
  if (ready < 0) {
    const int code = net_last_code();
    if (code == net_interrupt_code() && !stop_requested()) return true;
    return fail(code);
  }
  if (ready == 0) return true;
  std::uint8_t chunk[2048];
  const long n = net_recv(p.sock, chunk, sizeof chunk);
  if (n == 0) {
    closed_message(p);
    return lost(p, NET_CLOSED);
  }
  if (n < 0) {
    const int code = net_last_code();
    if (net_would_block(code) || (code == net_interrupt_code() && !stop_requested())) return true;
    return net_connection_lost(code) ? lost(p, code) : fail(code);
  }
  if (!p.telnet()) {
    p.pending.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
    return true;
  }
  p.decoder.feed(chunk, static_cast<std::size_t>(n), p.pending, p);
  return send_replies(p);
}

// Pumps until done() or the time-out; false on a failure or the time-out.
template <typename Done>
bool await(net_port& p, long timeout_ms, Done done) {
  const auto deadline = clock_type::now() + ms(timeout_ms);
  while (!done()) {
    const long left = ms_until(deadline);
    if (left <= 0) return false;
    if (!pump(p, left)) return false;
  }
  return true;
}

// The options offered and the server's answers to them.
bool negotiate(net_port& p) {
  p.replies += telnet_option(WILL, OPT_BINARY) + telnet_option(DO, OPT_BINARY) +
               telnet_option(WILL, OPT_COM_PORT);
  p.us[OPT_BINARY] = p.him[OPT_BINARY] = p.us[OPT_COM_PORT] = opt_state::asked;
  if (!send_replies(p)) return false;
  auto settled = [&p] {
    return p.us[OPT_COM_PORT] != opt_state::asked && p.us[OPT_BINARY] != opt_state::asked &&
           p.him[OPT_BINARY] != opt_state::asked;
  };
  char text[512];
  if (!await(p, NEGOTIATE_MS, settled)) {
    if (last_code == NET_CLOSED || net_connection_lost(last_code)) {
      // ser2net does this while another client's session on the device ends.
      std::snprintf(text, sizeof text,
                    "the server %s ended the connection before answering (is its port in use?)",
                    p.where.c_str());
      return fail_own(NET_CLOSED, text);
    }
    if (last_code != 0 && !settled()) return false;
    // What came instead is often the server's own word ("port in use").
    std::string said;
    for (std::size_t i = 0; i < p.pending.size() && said.size() < 60; ++i) {
      const unsigned char b = static_cast<unsigned char>(p.pending[i]);
      char one[8];
      std::snprintf(one, sizeof one, b >= 0x20 && b < 0x7F ? "%c" : "\\x%02x", b);
      said += one;
    }
    std::snprintf(text, sizeof text,
                  "the server %s does not speak RFC 2217 (no answer to the COM-PORT-OPTION "
                  "offer in %d s%s%s%s); for a plain TCP port use socket://",
                  p.where.c_str(), NEGOTIATE_MS / 1000, said.empty() ? "" : ", it sent \"",
                  said.c_str(), said.empty() ? "" : "\"");
    return fail_own(NET_NOT_RFC2217, text);
  }
  if (p.us[OPT_COM_PORT] != opt_state::on) {
    std::snprintf(text, sizeof text,
                  "the server %s refused the COM-PORT-OPTION of RFC 2217; for a plain TCP port "
                  "use socket://",
                  p.where.c_str());
    return fail_own(NET_NOT_RFC2217, text);
  }
  if (p.us[OPT_BINARY] != opt_state::on || p.him[OPT_BINARY] != opt_state::on) {
    std::snprintf(text, sizeof text, "the server %s refused binary transmission", p.where.c_str());
    return fail_own(NET_REFUSED_SETTING, text);
  }
  return true;
}

serial_device* port_open(const char* name) {
  last_code = 0;
  if (name == nullptr) {
    fail_own(NET_BAD_NAME, "no port name");
    return nullptr;
  }
  if (held_port != nullptr) {
    net_port* kept = held_port;
    held_port = nullptr;
    if (kept->name == name && !kept->broken) {
      kept->held = false;
      return device_of(kept);
    }
    destroy(kept);
  }
  auto* p = new net_port;
  p->name = name;
  char error[400];
  if (!parse_port_url(name, &p->url, error, sizeof error)) {
    delete p;
    fail_own(NET_BAD_NAME, error);
    return nullptr;
  }
  p->where = std::strchr(p->url.host, ':') != nullptr
                 ? "[" + std::string(p->url.host) + "]:" + p->url.port
                 : std::string(p->url.host) + ":" + p->url.port;
  std::string lookup_error;
  const auto started = clock_type::now();
  const int code = net_connect(p->url.host, p->url.port, CONNECT_MS, &p->sock, &lookup_error);
  if (code != 0) {
    if (!lookup_error.empty()) {
      std::snprintf(error, sizeof error, "cannot find the host %s: %s", p->url.host,
                    lookup_error.c_str());
      fail_own(NET_LOOKUP, error);
    } else {
      fail(code);
    }
    delete p;
    return nullptr;
  }
  // The connection's own handshake is the round trip until a setting's
  // answer measures it better.
  p->rtt_ms =
      static_cast<long>(std::chrono::duration_cast<ms>(clock_type::now() - started).count());
  if (p->telnet() && !negotiate(*p)) {
    destroy(p);
    return nullptr;
  }
  return device_of(p);
}

bool port_get_caps(serial_device* dev, port_caps* caps) {
  if (dev == nullptr) return fail(EBADF);
  caps->settable_params = 0x7F;
  caps->settable_data = 0x000F;
  caps->settable_stop_parity = 0x0705;
  caps->prov_capabilities = 0x00C3;
  // Every rate of the link's table; the server says whether it takes one.
  caps->settable_baud = 0x2 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x800 | 0x1000 | 0x2000 |
                        0x4000 | 0x8000 | 0x20000 | 0x40000;
  return true;
}

bool port_get_line(serial_device* dev, line_settings* line) {
  if (dev == nullptr) return fail(EBADF);
  *line = port_of(dev)->line;
  if (line->data_bits == 0) *line = {port_of(dev)->rate, 8, 1, false, false, false};
  return true;
}

void show_round_trip(const net_port& p) {
  std::printf("Network round trip to %s: %ld ms\n", p.where.c_str(), p.rtt_ms);
}

// SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE, each answer
// awaited and checked; the first answer measures the round trip.
bool set_server_line(net_port& p, long baud) {
  const std::uint8_t rate[4] = {
      static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
      static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
  const std::uint8_t size = 8, parity = PARITY_NONE, stop = STOPSIZE_1;
  const std::uint8_t asked[] = {CPO_SET_BAUDRATE, CPO_SET_DATASIZE, CPO_SET_PARITY,
                                CPO_SET_STOPSIZE};
  for (std::uint8_t command : asked) p.answered[command] = false;
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_BAUDRATE, rate, 4);
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_DATASIZE, &size, 1);
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_PARITY, &parity, 1);
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_STOPSIZE, &stop, 1);
  if (!p.rtt_known) {
    // No flow control, DTR and RTS on, as a local port opens; some servers
    // never answer these, so nothing waits for them.
    for (std::uint8_t control : {CONTROL_NO_FLOW, CONTROL_DTR_ON, CONTROL_RTS_ON})
      p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_CONTROL, &control, 1);
  }
  const auto sent = clock_type::now();
  if (!send_replies(p)) return false;
  const long limit = ANSWER_MS + p.rtt_ms;
  if (!await(p, limit, [&p] { return p.answered[CPO_SET_BAUDRATE]; })) {
    if (last_code != 0) return false;
    char text[512];
    std::snprintf(text, sizeof text, "the server %s did not answer SET-BAUDRATE in %ld ms",
                  p.where.c_str(), limit);
    return fail_own(NET_NO_ANSWER, text);
  }
  const long measured =
      static_cast<long>(std::chrono::duration_cast<ms>(clock_type::now() - sent).count());
  const bool first = !p.rtt_known;
  p.rtt_ms = first || measured > p.rtt_ms ? measured : p.rtt_ms;
  p.link.estimate.sample(measured);
  p.rtt_known = true;
  if (!await(p, limit, [&p, &asked] {
        for (std::uint8_t command : asked)
          if (!p.answered[command]) return false;
        return true;
      })) {
    if (last_code != 0) return false;
    char text[512];
    std::snprintf(text, sizeof text, "the server %s did not answer the line settings in %ld ms",
                  p.where.c_str(), limit);
    return fail_own(NET_NO_ANSWER, text);
  }
  const std::uint8_t* b = p.answer[CPO_SET_BAUDRATE];
  const long applied = (static_cast<long>(b[0]) << 24) | (static_cast<long>(b[1]) << 16) |
                       (static_cast<long>(b[2]) << 8) | static_cast<long>(b[3]);
  char text[512];
  if (applied != baud) {
    std::snprintf(text, sizeof text, "the server %s set %ld baud instead of %ld", p.where.c_str(),
                  applied, baud);
    return fail_own(NET_REFUSED_SETTING, text);
  }
  if (p.answer[CPO_SET_DATASIZE][0] != size || p.answer[CPO_SET_PARITY][0] != parity ||
      p.answer[CPO_SET_STOPSIZE][0] != stop) {
    std::snprintf(text, sizeof text,
                  "the server %s did not set 8 data bits, no parity and 1 stop bit (it answered "
                  "%u, %u, %u)",
                  p.where.c_str(), p.answer[CPO_SET_DATASIZE][0], p.answer[CPO_SET_PARITY][0],
                  p.answer[CPO_SET_STOPSIZE][0]);
    return fail_own(NET_REFUSED_SETTING, text);
  }
  p.rate = baud;
  if (first) show_round_trip(p);
  return true;
}

bool fail_raw_rate(const net_port& p) {
  char text[512];
  std::snprintf(text, sizeof text,
                "a socket:// port cannot change its rate: this session runs at %ld baud, set at "
                "the server; rfc2217:// sets the rate from here (RFC 2217)",
                p.rate);
  return fail_own(NET_RAW_RATE, text);
}

// Plain TCP runs at the server's rate, taken as the session's first.
bool port_refuses_rate(serial_device* dev, long baud) {
  if (dev == nullptr) return false;
  const net_port& p = *port_of(dev);
  if (p.telnet() || p.rate == 0 || p.rate == baud) return false;
  fail_raw_rate(p);
  return true;
}

bool port_set_line(serial_device* dev, const line_settings& line) {
  if (dev == nullptr) return fail(EBADF);
  net_port& p = *port_of(dev);
  if (p.broken) return fail(p.broken_code);
  last_code = 0;
  if (!p.telnet()) {
    if (p.rate == 0) {
      p.rate = line.baud;
      show_round_trip(p);
    } else if (line.baud != p.rate) {
      return fail_raw_rate(p);
    }
  } else {
    // The text asking the device for the new rate leaves at the old one:
    // the server must have sent it all before its rate changes.
    if (p.rate != 0 && p.rate != line.baud) {
      const long wait = ms_until(p.line_busy_until) + p.rtt_ms + SETTLE_MS;
      if (wait > 0) {
        if (!await(p, wait, [] { return false; }) && last_code != 0) return false;
      }
    }
    if (p.rate != line.baud || !p.rtt_known) {
      if (!set_server_line(p, line.baud)) return false;
    }
  }
  p.line = line;
  p.line.data_bits = 8;
  p.line.stop_bits = 1;
  p.line.parity = false;
  return true;
}

bool port_set_timeouts(serial_device* dev, const port_timeouts& timeouts) {
  if (dev == nullptr) return fail(EBADF);
  port_of(dev)->timeouts = timeouts;
  return true;
}

bool port_purge(serial_device* dev) {
  if (dev == nullptr) return fail(EBADF);
  net_port& p = *port_of(dev);
  if (p.broken) return fail(p.broken_code);
  last_code = 0;
  if (p.telnet()) {
    // The server's answer follows everything the device sent before the
    // server purged: what comes before it is dropped, nothing after it.
    const std::uint8_t what = PURGE_RECEIVE;
    p.answered[CPO_PURGE_DATA] = false;
    p.replies += telnet_subneg(OPT_COM_PORT, CPO_PURGE_DATA, &what, 1);
    if (!send_replies(p)) return false;
    if (!await(p, PURGE_MS + p.rtt_ms, [&p] { return p.answered[CPO_PURGE_DATA]; }))
      p.pending.clear();  // no answer: what came is all dropped
    return last_code == 0;
  }
  // Raw TCP has no marker: drop what comes until the line has been quiet
  // for a round trip and a margin.
  const auto give_up = clock_type::now() + ms(QUIET_LIMIT_MS + p.rtt_ms);
  for (;;) {
    p.pending.clear();
    auto quiet_until = clock_type::now() + ms(p.rtt_ms + QUIET_MARGIN_MS);
    while (p.pending.empty() && ms_until(quiet_until) > 0) {
      if (!pump(p, ms_until(quiet_until))) return false;
    }
    if (p.pending.empty() || ms_until(give_up) <= 0) break;
  }
  p.pending.clear();
  return true;
}

bool port_read(serial_device* dev, void* buf, int size, int* got) {
  *got = 0;
  if (dev == nullptr) return fail(EBADF);
  net_port& p = *port_of(dev);
  if (p.broken) return fail(p.broken_code);
  const port_timeouts& t = p.timeouts;
  // The window starts once what was sent has left the server, and grows by
  // the round trip the answer takes.
  const auto start = p.line_busy_until > clock_type::now() ? p.line_busy_until : clock_type::now();
  const auto deadline = start + ms(static_cast<long>(t.read_multiplier) * size + t.read_constant +
                                   p.link.allowance(p.rtt_ms));
  unsigned char* out = static_cast<unsigned char*>(buf);
  last_code = 0;
  for (;;) {
    if (!p.pending.empty()) p.link.answered(clock_type::now());
    std::size_t used = 0;
    while (used < p.pending.size() && *got < size) {
      const unsigned char b = static_cast<unsigned char>(p.pending[used++]);
      if (b != 0 || !p.line.strip_nul) out[(*got)++] = b;
    }
    p.pending.erase(0, used);
    if (*got >= size) return true;
    const long left = ms_until(deadline);
    if (left <= 0) {
      if (*got == 0) p.link.unanswered();
      return true;
    }
    if (!pump(p, left)) return false;
  }
}

bool port_write(serial_device* dev, const void* buf, int len, int* sent) {
  *sent = 0;
  if (dev == nullptr) return fail(EBADF);
  net_port& p = *port_of(dev);
  if (p.broken) return fail(p.broken_code);
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  const std::string wire =
      p.telnet() ? telnet_escape(bytes, static_cast<std::size_t>(len))
                 : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
  const port_timeouts& t = p.timeouts;
  std::size_t done = 0;
  const bool ok = send_all(
      p, wire, static_cast<long>(t.write_multiplier) * len + t.write_constant + p.rtt_ms, &done);
  // The device's bytes whose whole wire form left.
  std::size_t w = 0;
  for (int i = 0; i < len; ++i) {
    w += (p.telnet() && bytes[i] == IAC) ? 2 : 1;
    if (w > done) break;
    *sent = i + 1;
  }
  const auto now = clock_type::now();
  const long line_us = p.rate > 0 ? 10L * 1000000L / p.rate : 0;
  p.line_busy_until = (p.line_busy_until > now ? p.line_busy_until : now) +
                      std::chrono::microseconds(line_us * *sent);
  if (ok) p.link.sent(p.line_busy_until, p.pending.empty());
  return ok;
}

// RFC 2217: SET-BAUDRATE with 0 asks for the current rate and changes
// nothing. Raw TCP has nothing to ask.
long port_probe(serial_device* dev, int limit_ms) {
  if (dev == nullptr) return -1;
  net_port& p = *port_of(dev);
  if (p.broken || !p.telnet()) return -1;
  last_code = 0;
  const std::uint8_t query[4] = {0, 0, 0, 0};
  p.answered[CPO_SET_BAUDRATE] = false;
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_BAUDRATE, query, 4);
  const auto sent = clock_type::now();
  if (!send_replies(p)) return -1;
  if (!await(p, limit_ms, [&p] { return p.answered[CPO_SET_BAUDRATE]; })) {
    p.link.probe_lost = true;
    return -1;
  }
  const long measured =
      static_cast<long>(std::chrono::duration_cast<ms>(clock_type::now() - sent).count());
  if (!p.link.probe_lost) p.link.estimate.sample(measured);
  p.link.probe_lost = false;
  return measured;
}

void port_close(serial_device* dev) {
  if (dev == nullptr) return;
  net_port* p = port_of(dev);
  if (p->held && !p->broken) {
    if (held_port != nullptr && held_port != p) destroy(held_port);
    held_port = p;
    return;
  }
  destroy(p);
}

void port_hold(serial_device* dev) {
  if (dev != nullptr) port_of(dev)->held = true;
}

int port_last_error() { return last_code; }

void port_error_text(int code, char* buf, std::size_t size) {
  if (code >= NET_BAD_NAME && code <= NET_RAW_RATE) {
    std::snprintf(buf, size, "%s", own_text);
    return;
  }
  net_error_text(code, buf, size);
}

void port_pause_ms(unsigned n) { std::this_thread::sleep_for(ms(n)); }

bool port_gone(int code) { return code == NET_CLOSED || net_connection_lost(code); }

const serial_ops net_ops = {
    .open = port_open,
    .get_caps = port_get_caps,
    .get_line = port_get_line,
    .set_line = port_set_line,
    .set_timeouts = port_set_timeouts,
    .purge = port_purge,
    .read = port_read,
    .write = port_write,
    .close = port_close,
    .last_error = port_last_error,
    .error_text = port_error_text,
    .pause_ms = port_pause_ms,
    .gone = port_gone,
    .hold = port_hold,
    .refuses_rate = port_refuses_rate,
    .probe = port_probe,
};

}  // namespace

const serial_ops& network_serial_ops() { return net_ops; }
