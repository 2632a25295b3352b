// The waits on a network port's socket, and the telnet options it answers.
#include "interrupt.h"
#include "net_error.h"
#include "net_port.h"

using namespace telnet;

namespace {

using ms = std::chrono::milliseconds;

waited failed(net_port& p, int code) {
  record_failure(p, code);
  return {code == net_interrupt_code() ? wait_end::interrupted : wait_end::failed, code};
}

// The connection is gone: this and every later call fail with code.
waited lost(net_port& p, int code) {
  p.broken = true;
  p.broken_code = code;
  return {wait_end::failed, code};
}

waited socket_failure(net_port& p, int code) {
  if (!net_connection_lost(code)) return failed(p, code);
  record_failure(p, code);
  return lost(p, code);
}

}  // namespace

void net_port::option(std::uint8_t verb, std::uint8_t opt) {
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
void net_port::subnegotiation(const std::uint8_t* body, std::size_t len) {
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

long ms_until(net_clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<ms>(t - net_clock::now()).count());
}

waited send_all(net_port& p, const std::string& wire, long timeout_ms, std::size_t* done) {
  *done = 0;
  const auto deadline = net_clock::now() + ms(timeout_ms);
  while (*done < wire.size()) {
    const long n = net_send(p.sock, wire.data() + *done, wire.size() - *done);
    if (n > 0) {
      *done += static_cast<std::size_t>(n);
      continue;
    }
    const int code = net_last_code();
    if (!net_would_block(code) && code != net_interrupt_code()) return socket_failure(p, code);
    if (stop_requested()) return failed(p, net_interrupt_code());
    const long left = ms_until(deadline);
    if (left <= 0) {
      // Not the socket's own time-out code: that one means the connection is lost.
      record_own(p, NET_SEND_STALLED, "the server %s took no more bytes in %ld ms", p.where.c_str(),
                 timeout_ms);
      return {wait_end::timed_out, NET_SEND_STALLED};
    }
    if (net_wait(p.sock, true, static_cast<int>(left)) < 0 &&
        net_last_code() != net_interrupt_code())
      return failed(p, net_last_code());
  }
  return {};
}

waited send_replies(net_port& p) {
  if (p.replies.empty()) return {};
  std::string out;
  out.swap(p.replies);
  std::size_t done = 0;
  return send_all(p, out, 1000, &done);
}

// One helping of what the server sends: the device's bytes to pending,
// telnet commands answered. A wait that brings nothing ends done as well;
// a closed connection is a failure.
waited pump(net_port& p, long wait_ms) {
  const int ready = net_wait(p.sock, false, static_cast<int>(wait_ms < 0 ? 0 : wait_ms));
  if (ready < 0) {
    const int code = net_last_code();
    if (code == net_interrupt_code() && !stop_requested()) return {};
    return failed(p, code);
  }
  if (ready == 0) return {};
  std::uint8_t chunk[2048];
  const long n = net_recv(p.sock, chunk, sizeof chunk);
  if (n == 0) {
    record_closed(p);
    return lost(p, NET_CLOSED);
  }
  if (n < 0) {
    const int code = net_last_code();
    if (net_would_block(code) || (code == net_interrupt_code() && !stop_requested())) return {};
    return socket_failure(p, code);
  }
  p.heard = true;
  if (!p.telnet()) {
    p.pending.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
    return {};
  }
  p.decoder.feed(chunk, static_cast<std::size_t>(n), p.pending, p);
  return send_replies(p);
}

// ser2net closes a new connection at once while another client holds its
// port, and for about a second after that client left.
bool record_closed(net_port& p) {
  if (p.heard)
    return record_own(p, NET_CLOSED, "the server %s closed the connection", p.where.c_str());
  return record_own(p, NET_CLOSED,
                    "the server %s closed the connection at once: its port may be in use by "
                    "another client, or was released a moment ago (try again in a second)",
                    p.where.c_str());
}

waited await(net_port& p, long timeout_ms, const std::function<bool()>& done) {
  const auto deadline = net_clock::now() + ms(timeout_ms);
  while (!done()) {
    const long left = ms_until(deadline);
    if (left <= 0) return {wait_end::timed_out, 0};
    const waited w = pump(p, left);
    if (!w.ok()) return w;
  }
  return {};
}
