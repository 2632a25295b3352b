#include "net_serial.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "baud_table.h"
#include "interrupt.h"
#include "net_error.h"
#include "net_port.h"
#include "rfc2217_control.h"

using namespace telnet;

namespace {

using ms = std::chrono::milliseconds;

constexpr int CONNECT_MS = 5000;  // the TCP connection
constexpr int QUIET_MARGIN_MS = 50;
constexpr int QUIET_LIMIT_MS = 2000;
constexpr int SETTLE_MS = 20;  // beyond the line time and round trip before a rate change
constexpr int START_AGAIN_MS = 1000;

// What a device of this back-end is, besides the state the layers share.
struct net_device : net_port {
  std::string name;            // the URL it was opened by
  bool fresh_session = true;   // the connection began with the last open or reopen
  bool started_again = false;  // the server turned the first connection away
};

net_device* port_of(serial_device* dev) { return reinterpret_cast<net_device*>(dev); }
serial_device* device_of(net_device* p) { return reinterpret_cast<serial_device*>(p); }

void destroy(net_device* p) {
  net_close(p->sock);
  delete p;
}

// A new connection to the port's server, negotiated when it speaks
// RFC 2217: 0, or the failure's code.
int connect_session(net_device& p) {
  std::string lookup_error;
  const auto started = net_clock::now();
  const int code = net_connect(p.url.host, p.url.port, CONNECT_MS, &p.sock, &lookup_error);
  if (code != 0) {
    if (lookup_error.empty()) return code;
    own_text(NET_LOOKUP, "cannot find the host %s: %s", p.url.host, lookup_error.c_str());
    return NET_LOOKUP;
  }
  // The connection's own handshake is the round trip until a setting's
  // answer measures it better.
  p.rtt_ms = static_cast<long>(std::chrono::duration_cast<ms>(net_clock::now() - started).count());
  if (p.telnet() && !negotiate(p)) return p.failure;
  return 0;
}

// ser2net closes a new client's connection while it still holds the device
// for the client before, which it lets go about a second after that one
// left (a disconnect, then a firmware update; one command's run after
// another's). A session the server closed before its line was first set
// has sent the device nothing: it is begun once more, after that second.
bool turned_away(const net_device& p, int code) {
  return (code == NET_CLOSED || net_connection_lost(code)) && p.telnet() && !p.rtt_known &&
         !p.started_again;
}

// The same port on a new connection: all but its name, its server and the
// time-outs the link set starts afresh. 0, or the failure's code, recorded.
int start_again(net_device& p) {
  net_close(p.sock);
  const port_url url = p.url;
  const std::string where = p.where;
  const port_timeouts timeouts = p.timeouts;
  static_cast<net_port&>(p) = net_port{};
  p.url = url;
  p.where = where;
  p.timeouts = timeouts;
  p.started_again = true;
  const int code = sleep_unless_stopped(START_AGAIN_MS) ? connect_session(p) : net_interrupt_code();
  record_failure(p, code);
  return code;
}

// An open that fails hands its code to the caller.
serial_device* open_failed(int* error, int code) {
  if (error != nullptr) *error = code;
  return nullptr;
}

serial_device* port_open(const char* name, int* error) {
  if (name == nullptr) {
    own_text(NET_BAD_NAME, "no port name");
    return open_failed(error, NET_BAD_NAME);
  }
  auto* p = new net_device;
  p->name = name;
  char text[400];
  if (!parse_port_url(name, &p->url, text, sizeof text)) {
    delete p;
    own_text(NET_BAD_NAME, "%s", text);
    return open_failed(error, NET_BAD_NAME);
  }
  if (!p->telnet()) p->rate = p->url.rate;  // named with the port, never asked of the server
  const bool bracketed = std::strchr(p->url.host, ':') != nullptr;  // an IPv6 address
  p->where =
      std::string(bracketed ? "[" : "") + p->url.host + (bracketed ? "]:" : ":") + p->url.port;
  int code = connect_session(*p);
  if (turned_away(*p, code)) code = start_again(*p);
  if (code != 0) {
    destroy(p);
    return open_failed(error, code);
  }
  return device_of(p);
}

// The session goes on through a change of rate; a broken one is opened anew.
serial_device* port_reopen(serial_device* dev, const char* name, int* error) {
  net_device* p = port_of(dev);
  if (p != nullptr && !p->broken && name != nullptr && p->name == name) {
    p->fresh_session = false;
    p->link.restarted();
    record_success(*p);
    return dev;
  }
  if (p != nullptr) destroy(p);
  return port_open(name, error);
}

// Plain TCP runs at the rate its name gives: no other is settable.
bool port_get_caps(serial_device* dev, port_caps* caps) {
  if (dev == nullptr) return false;  // last_error says EBADF
  const net_device& p = *port_of(dev);
  *caps = TERMIOS_LIKE_CAPS;
  caps->settable_baud = all_settable_bits();
  if (!p.telnet()) {
    caps->settable_baud = settable_bit(p.rate);
    caps->rate_refusal = NET_RAW_RATE;
    own_text(NET_RAW_RATE, "%s", socket_rate_reason(p.rate).c_str());
  }
  return true;
}

bool port_get_line(serial_device* dev, line_settings* line) {
  if (dev == nullptr) return false;  // last_error says EBADF
  *line = port_of(dev)->line;
  if (line->data_bits == 0) *line = {port_of(dev)->rate, 8, 1, false, false, false};
  return true;
}

bool port_set_line(serial_device* dev, const line_settings& line) {
  if (dev == nullptr) return false;  // last_error says EBADF
  net_device& p = *port_of(dev);
  if (p.broken) return record_failure(p, p.broken_code);
  if (!p.telnet()) {
    if (line.baud != p.rate) {
      port_caps caps;
      port_get_caps(dev, &caps);
      return record_failure(p, caps.rate_refusal);
    }
  } else {
    // The text asking the device for the new rate leaves at the old one:
    // the server must have sent it all before its rate changes.
    if (p.rate != 0 && p.rate != line.baud) {
      const long wait = ms_until(p.line_busy_until) + p.rtt_ms + SETTLE_MS;
      if (wait > 0 && await(p, wait, [] { return false; }).end != wait_end::timed_out) return false;
    }
    if (p.rate != line.baud || !p.rtt_known) {
      bool set = set_server_line(p, line.baud);
      if (!set && turned_away(p, p.failure))
        set = start_again(p) == 0 && set_server_line(p, line.baud);
      if (!set) return false;
    }
  }
  p.line = line;
  p.line.data_bits = 8;
  p.line.stop_bits = 1;
  p.line.parity = false;
  return record_success(p);
}

bool port_set_timeouts(serial_device* dev, const port_timeouts& timeouts) {
  if (dev == nullptr) return false;  // last_error says EBADF
  port_of(dev)->timeouts = timeouts;
  return true;
}

bool port_purge(serial_device* dev) {
  if (dev == nullptr) return false;  // last_error says EBADF
  net_device& p = *port_of(dev);
  if (p.broken) return record_failure(p, p.broken_code);
  if (p.telnet()) return purge_server(p) && record_success(p);
  // Raw TCP has no marker: drop what comes until the line has been quiet
  // for a round trip of the link as followed (the connection's own
  // handshake until an answer measured it) and a margin.
  long rtt = p.link.estimate.known() ? p.link.estimate.allowance() : p.rtt_ms;
  if (rtt > QUIET_LIMIT_MS) rtt = QUIET_LIMIT_MS;  // backed off far beyond any answer seen
  const auto give_up = net_clock::now() + ms(QUIET_LIMIT_MS + rtt);
  for (;;) {
    p.pending.clear();
    auto quiet_until = net_clock::now() + ms(rtt + QUIET_MARGIN_MS);
    while (p.pending.empty() && ms_until(quiet_until) > 0) {
      if (!pump(p, ms_until(quiet_until)).ok()) return false;
    }
    if (p.pending.empty() || ms_until(give_up) <= 0) break;
  }
  p.pending.clear();
  return record_success(p);
}

bool port_read(serial_device* dev, void* buf, int size, int* got) {
  *got = 0;
  if (dev == nullptr) return false;  // last_error says EBADF
  net_device& p = *port_of(dev);
  // What the server sent before it closed is read before the close is
  // reported.
  if (p.broken && p.pending.empty()) return record_failure(p, p.broken_code);
  const port_timeouts& t = p.timeouts;
  // The window starts once what was sent has left the server, and grows by
  // the round trip the answer takes.
  const auto start = p.line_busy_until > net_clock::now() ? p.line_busy_until : net_clock::now();
  const auto deadline = start + ms(static_cast<long>(t.read_multiplier) * size + t.read_constant +
                                   p.link.allowance(p.rtt_ms));
  unsigned char* out = static_cast<unsigned char*>(buf);
  for (;;) {
    if (!p.pending.empty()) p.link.answered(net_clock::now());
    std::size_t used = 0;
    while (used < p.pending.size() && *got < size) {
      const unsigned char b = static_cast<unsigned char>(p.pending[used++]);
      if (b != 0 || !p.line.strip_nul) out[(*got)++] = b;
    }
    p.pending.erase(0, used);
    if (*got >= size) return record_success(p);
    if (p.broken) return *got > 0 ? record_success(p) : record_failure(p, p.broken_code);
    const long left = ms_until(deadline);
    if (left <= 0) {
      if (*got == 0) p.link.unanswered();
      return record_success(p);
    }
    // A close behind the last bytes is taken up above, after them.
    if (!pump(p, left).ok() && !p.broken) return false;
  }
}

bool port_write(serial_device* dev, const void* buf, int len, int* sent) {
  *sent = 0;
  if (dev == nullptr) return false;  // last_error says EBADF
  net_device& p = *port_of(dev);
  if (p.broken) return record_failure(p, p.broken_code);
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  const std::string wire =
      p.telnet() ? telnet_escape(bytes, static_cast<std::size_t>(len))
                 : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
  const port_timeouts& t = p.timeouts;
  std::size_t done = 0;
  const bool ok =
      send_all(p, wire, static_cast<long>(t.write_multiplier) * len + t.write_constant + p.rtt_ms,
               &done)
          .ok();
  // The device's bytes whose whole wire form left.
  std::size_t w = 0;
  for (int i = 0; i < len; ++i) {
    w += (p.telnet() && bytes[i] == IAC) ? 2 : 1;
    if (w > done) break;
    *sent = i + 1;
  }
  const auto now = net_clock::now();
  const long line_us = p.rate > 0 ? 10L * 1000000L / p.rate : 0;
  p.line_busy_until = (p.line_busy_until > now ? p.line_busy_until : now) +
                      std::chrono::microseconds(line_us * *sent);
  if (!ok) return false;
  p.link.sent(p.line_busy_until, p.pending.empty());
  return record_success(p);
}

void port_close(serial_device* dev) {
  if (dev != nullptr) destroy(port_of(dev));
}

void tell_facts(serial_device* dev, port_facts* facts) {
  *facts = {};
  if (dev == nullptr) return;
  const net_device& p = *port_of(dev);
  facts->new_session = p.fresh_session;
  facts->round_trip_ms = p.rtt_ms;
  const rtt_estimator& e = p.link.estimate;
  facts->answer_ms = e.known() ? e.srtt() + 4 * e.rttvar() : p.rtt_ms;
  std::snprintf(facts->peer, sizeof facts->peer, "%s", p.where.c_str());
}

// Only RFC 2217 has a question that changes nothing; raw TCP has none, and
// nothing fails there. A connection closed behind bytes not yet read is
// reported by the read that finds none left: until then a probe has no
// answer, as it does when its time runs out.
long port_probe(serial_device* dev, int limit_ms) {
  if (dev == nullptr) return -1;
  net_device& p = *port_of(dev);
  if (!p.telnet()) {
    record_success(p);
    return -1;
  }
  const long rtt = p.broken ? -1 : query_rate(p, limit_ms);
  if (rtt >= 0) {
    record_success(p);
  } else if (p.broken && !p.pending.empty()) {
    record_own(p, NET_NO_PROBE_ANSWER,
               "the server %s closed the connection before it answered a query of its rate",
               p.where.c_str());
  } else if (p.broken) {
    record_failure(p, p.broken_code);
  }
  return rtt;
}

// A pause a Ctrl-C or a request to end cuts short.
void port_pause_ms(unsigned n) { sleep_unless_stopped(static_cast<int>(n)); }

int last_failure(serial_device* dev) { return dev != nullptr ? port_of(dev)->failure : EBADF; }

bool port_gone(int code) { return code == NET_CLOSED || net_connection_lost(code); }

const serial_ops net_ops = {
    .open = port_open,
    .reopen = port_reopen,
    .get_caps = port_get_caps,
    .get_line = port_get_line,
    .set_line = port_set_line,
    .set_timeouts = port_set_timeouts,
    .purge = port_purge,
    .read = port_read,
    .write = port_write,
    .close = port_close,
    .facts = tell_facts,
    .last_error = last_failure,
    .error_text = failure_text,
    .pause_ms = port_pause_ms,
    .gone = port_gone,
    .probe = port_probe,
};

}  // namespace

const serial_ops& network_serial_ops() { return net_ops; }
