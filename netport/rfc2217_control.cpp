/*
 * Drives the RFC 2217 side of a network port: the telnet option offer, the line settings, a rate
 * probe and a purge. Each call queues its commands in p.replies, sends them with send_replies,
 * then waits in await, whose pumping lets net_port::subnegotiation set answered and answer for
 * each command. negotiate comes first; the first set_server_line measures the round trip into
 * rtt_ms, which later waits add to their limits. Failures are written with record_own so the
 * caller gets the text.
 */
#include "rfc2217_control.h"

#include <cstdio>

#include "net_error.h"

using namespace telnet;

namespace {

using ms = std::chrono::milliseconds;

constexpr int ANSWER_MS = 3000;  // each line setting's answer, beyond the round trip
constexpr int PURGE_MS = 1000;   // the purge's answer, beyond the round trip

// What came instead of an answer, printable, for the message.
std::string what_came(const net_port& p) {
  // Stops at 60 characters or more; an escaped byte adds four, so the text can reach 63. For
  // "busy\r\n" it gives "busy\x0d\x0a".
  std::string said;
  for (std::size_t i = 0; i < p.pending.size() && said.size() < 60; ++i) {
    const unsigned char b = static_cast<unsigned char>(p.pending[i]);
    char one[8];
    std::snprintf(one, sizeof one, b >= 0x20 && b < 0x7F ? "%c" : "\\x%02x", b);
    said += one;
  }
  return said;
}

}  // namespace

bool negotiate(net_port& p) {
  p.replies += telnet_option(WILL, OPT_BINARY) + telnet_option(DO, OPT_BINARY) +
               telnet_option(WILL, OPT_COM_PORT);
  // Marked asked, net_port::option takes the server's WILL or DO as the answer and sends no second
  // offer, and turns a WONT or DONT into refused.
  p.us[OPT_BINARY] = p.him[OPT_BINARY] = p.us[OPT_COM_PORT] = opt_state::asked;
  if (!send_replies(p).ok()) return false;
  const waited w = await(p, NEGOTIATE_MS, [&p] {
    return p.us[OPT_COM_PORT] != opt_state::asked && p.us[OPT_BINARY] != opt_state::asked &&
           p.him[OPT_BINARY] != opt_state::asked;
  });
  if (w.end == wait_end::failed && (w.code == NET_CLOSED || net_connection_lost(w.code)))
    return record_closed(p);
  // Other failures were recorded by the wait itself; only the time-out is reported below.
  if (!w.ok() && w.end != wait_end::timed_out) return false;
  if (w.end == wait_end::timed_out) {
    // What came instead is often the server's own word ("port in use").
    const std::string said = what_came(p);
    return record_own(p, NET_NOT_RFC2217,
                      "the server %s does not speak RFC 2217 (no answer to the COM-PORT-OPTION "
                      "offer in %d s%s%s%s); for a plain TCP port use socket://",
                      p.where.c_str(), NEGOTIATE_MS / 1000, said.empty() ? "" : ", it sent \"",
                      said.c_str(), said.empty() ? "" : "\"");
  }
  if (p.us[OPT_COM_PORT] != opt_state::on)
    return record_own(p, NET_NOT_RFC2217,
                      "the server %s refused the COM-PORT-OPTION of RFC 2217; for a plain TCP "
                      "port use socket://",
                      p.where.c_str());
  if (p.us[OPT_BINARY] != opt_state::on || p.him[OPT_BINARY] != opt_state::on)
    return record_own(p, NET_REFUSED_SETTING, "the server %s refused binary transmission",
                      p.where.c_str());
  return true;
}

bool set_server_line(net_port& p, long baud) {
  // Big-endian, as RFC 2217 sends it: 115200 is 0x0001C200, giving {0x00, 0x01, 0xC2, 0x00}.
  const std::uint8_t rate[4] = {
      static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
      static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
  const std::uint8_t size = 8, parity = PARITY_NONE, stop = STOPSIZE_1;
  const std::uint8_t asked[] = {CPO_SET_BAUDRATE, CPO_SET_DATASIZE, CPO_SET_PARITY,
                                CPO_SET_STOPSIZE};
  // Cleared first, so an answer left over from an earlier call cannot end these waits.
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
  // Taken before sending, so the measure includes the send.
  const auto sent = net_clock::now();
  if (!send_replies(p).ok()) return false;
  const long limit = ANSWER_MS + p.rtt_ms;
  // The first wait is for the rate's answer alone, so the measure is one round trip, not the whole
  // batch.
  waited w = await(p, limit, [&p] { return p.answered[CPO_SET_BAUDRATE]; });
  if (w.end == wait_end::timed_out)
    return record_own(p, NET_NO_ANSWER, "the server %s did not answer SET-BAUDRATE in %ld ms",
                      p.where.c_str(), limit);
  if (!w.ok()) return false;
  const long measured =
      static_cast<long>(std::chrono::duration_cast<ms>(net_clock::now() - sent).count());
  // The first measure is taken as it is, later ones only raise it: 40 ms and then 25 ms leaves 40.
  p.rtt_ms = !p.rtt_known || measured > p.rtt_ms ? measured : p.rtt_ms;
  p.rtt_known = true;
  p.link.estimate.sample(measured);
  // The same limit again for the rest; the rate's answer already counts.
  w = await(p, limit, [&p, &asked] {
    for (std::uint8_t command : asked)
      if (!p.answered[command]) return false;
    return true;
  });
  if (w.end == wait_end::timed_out)
    return record_own(p, NET_NO_ANSWER, "the server %s did not answer the line settings in %ld ms",
                      p.where.c_str(), limit);
  if (!w.ok()) return false;
  const std::uint8_t* b = p.answer[CPO_SET_BAUDRATE];
  const long applied = (static_cast<long>(b[0]) << 24) | (static_cast<long>(b[1]) << 16) |
                       (static_cast<long>(b[2]) << 8) | static_cast<long>(b[3]);
  // A server that applies a nearby rate instead, say 230400 for 250000, fails here.
  if (applied != baud)
    return record_own(p, NET_REFUSED_SETTING, "the server %s set %ld baud instead of %ld",
                      p.where.c_str(), applied, baud);
  if (p.answer[CPO_SET_DATASIZE][0] != size || p.answer[CPO_SET_PARITY][0] != parity ||
      p.answer[CPO_SET_STOPSIZE][0] != stop)
    return record_own(p, NET_REFUSED_SETTING,
                      "the server %s did not set 8 data bits, no parity and 1 stop bit (it "
                      "answered %u, %u, %u)",
                      p.where.c_str(), p.answer[CPO_SET_DATASIZE][0], p.answer[CPO_SET_PARITY][0],
                      p.answer[CPO_SET_STOPSIZE][0]);
  // The rate is recorded only after every answer matched.
  p.rate = baud;
  return true;
}

long query_rate(net_port& p, int limit_ms) {
  const std::uint8_t query[4] = {0, 0, 0, 0};
  // Cleared so that only an answer to this query ends the wait.
  p.answered[CPO_SET_BAUDRATE] = false;
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_SET_BAUDRATE, query, 4);
  const auto sent = net_clock::now();
  if (!send_replies(p).ok()) return -1;
  const waited w = await(p, limit_ms, [&p] { return p.answered[CPO_SET_BAUDRATE]; });
  // No answer in time is no loss: the caller may ask again.
  if (w.end == wait_end::timed_out)
    record_own(p, NET_NO_PROBE_ANSWER, "the server %s did not answer a query of its rate in %d ms",
               p.where.c_str(), limit_ms);
  // -1 for a time-out or failure, and the link's probe count still sees it; a failed send returns
  // before that.
  const long rtt =
      w.ok() ? static_cast<long>(std::chrono::duration_cast<ms>(net_clock::now() - sent).count())
             : -1;
  p.link.probed(rtt);
  return rtt;
}

bool purge_server(net_port& p) {
  // The server's answer follows everything the device sent before the
  // server purged: what comes before it is dropped, nothing after it.
  const std::uint8_t what = PURGE_RECEIVE;
  p.answered[CPO_PURGE_DATA] = false;
  p.replies += telnet_subneg(OPT_COM_PORT, CPO_PURGE_DATA, &what, 1);
  if (!send_replies(p).ok()) return false;
  // On an answer, subnegotiation has already dropped what came before it.
  const waited w = await(p, PURGE_MS + p.rtt_ms, [&p] { return p.answered[CPO_PURGE_DATA]; });
  if (w.ok()) return true;
  p.pending.clear();  // no answer: what came is all dropped
  // A time-out still counts as purged, with everything received dropped; a failure does not.
  return w.end == wait_end::timed_out;
}
