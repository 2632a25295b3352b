// Opening, setting up and closing a connection's port.
#include <cstdio>
#include <string>

#include "baud_table.h"
#include "port_word.h"
#include "serial_port.h"

namespace {

port_result close_and_fail(connection& c, port_result code) {
  close_port(c);
  return code;
}

// What the link sets the port to, each with the field of the capabilities
// that must hold all the bits of mask, and how its refusal reads.
struct needed_caps {
  // Picks the capability word this entry tests.
  unsigned (*field)(const port_caps&);
  // Every bit of the mask must be set in that word; one missing bit is a refusal.
  unsigned mask;
  const char* what;
  const char* label;
  // The hex width of the printed capability word: a word of 3 shown with 4 digits reads 0x0003.
  int digits;
  // What set_comm_prop returns, after closing the port, when this entry fails.
  port_result refusal;
};

// Checked in this order, and the first entry that fails ends the setup, so a port lacking both 8
// data bits and the time-outs reports only the data bits.
constexpr needed_caps needed[] = {
    {[](const port_caps& p) -> unsigned { return p.settable_params; }, CAP_PARAMS_LINE, "required",
     "Params", 8, PORT_NO_LINE_PARAMS},
    {[](const port_caps& p) -> unsigned { return p.settable_data; }, CAP_DATA_8, "8 data bits",
     "Data", 4, PORT_NO_8_DATA},
    {[](const port_caps& p) -> unsigned { return p.settable_stop_parity; },
     CAP_STOP_1 | CAP_PARITY_NONE, "1 stop bit, no parity", "Stop & Parity", 4,
     PORT_NO_1_STOP_NO_PARITY},
    {[](const port_caps& p) -> unsigned { return p.prov_capabilities; },
     CAP_TOTAL_TIMEOUTS | CAP_INTERVAL_TIMEOUTS, "timeouts", "Prov Cap", 8, PORT_NO_TIMEOUT_CAPS},
};

// The rest of an open, once the back-end has the device: the line, the
// time-outs, an empty input queue.
port_result set_up(connection& c, const char* port, long baud, bool purge = true) {
  // Past its null-name check, set_comm_prop closes the port on every failure, so this only turns
  // its code into PORT_SETUP_FAILED.
  if (set_comm_prop(c, port, baud) != PORT_OK) return PORT_SETUP_FAILED;

  // Built from c.line.baud, which set_comm_prop has just set: at 9600 baud char_time_ms gives 1
  // and write_time_ms gives 2, and at 115200 both are 0.
  c.timeouts = {0, char_time_ms(c.line.baud), READ_CONSTANT_MS, write_time_ms(c.line.baud),
                WRITE_CONSTANT_MS};
  if (!c.ops->set_timeouts(c.device, c.timeouts)) {
    std::printf("\a\aError: could not set the comm timeouts for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_SET_TIMEOUTS_FAILED);
  }
  // Skipped only when reopen_port keeps a network port's received bytes.
  if (purge) purge_port(c);
  return PORT_OK;
}

// A network port waits on its server: a Ctrl-C meanwhile stops the link
// there, quietly, as it stops a read.
bool stopped_at_server(connection& c) {
  // A local port, or no stop asked, lets the caller print its own error; otherwise the stop is
  // marked and nothing is printed.
  if (c.ops == c.local_ops || !c.stops->asked()) return false;
  c.stop.why = stop_reason::interrupted;
  return true;
}

// What the back-end opens for a port word; a word that names no port is
// tried as it stands, and the back-end says why it does not open.
std::string opened_name(const port_target& t, const char* word) {
  // A COM word opens its mapping or its default device, a path or URL opens itself.
  return t.kind == port_kind::none ? std::string(word) : t.opens;
}

}  // namespace

port_result open_port(connection& c, const char* port, long baud) {
  if (port == nullptr) {
    std::printf("open_port: Error: port null argument\n");
    return PORT_NO_NAME;
  }
  // This also releases any device a previous open left, before c.device is overwritten.
  close_port(c);  // one port per connection: never leak an earlier one
  const port_target t = resolve_port(port);
  // A word naming no port still goes to the local table, whose open then gives the error text.
  c.ops = t.kind == port_kind::network ? t.ops : c.local_ops;
  // Cleared so port_error cannot report the code of an earlier failed open.
  c.open_error = 0;
  c.device = c.ops->open(opened_name(t, port).c_str(), &c.open_error);
  // An interrupted open at a network server returns failure with no message.
  if (c.device == nullptr && stopped_at_server(c)) return PORT_OPEN_FAILED;
  if (c.device == nullptr) {
    std::printf("\a\aError: cannot open COM port %s: %s\n", port, sys_error_text(c));
    return PORT_OPEN_FAILED;
  }
  return set_up(c, port, baud);
}

// open_port then works on c.port_name, so the name in every later message is this stored copy, cut
// to its buffer's size.
port_result open_port_named(connection& c, const char* name, long baud) {
  std::snprintf(c.port_name, sizeof c.port_name, "%s", name);
  return open_port(c, c.port_name, baud);
}

port_result reopen_port(connection& c, long baud, bool keep_input) {
  // With no device there is no session to keep, so this is a full open that picks the back-end
  // again.
  if (c.device == nullptr) return open_port(c, c.port_name, baud);
  // Taken before the reopen; c.ops stays the table the port was first opened with.
  const bool network = on_network_port(c);
  c.open_error = 0;
  c.device = c.ops->reopen(c.device, opened_name(resolve_port(c.port_name), c.port_name).c_str(),
                           &c.open_error);
  // The back-end's reopen left no device, so there is nothing to close here.
  if (c.device == nullptr) {
    std::printf("\a\aError: cannot open COM port %s: %s\n", c.port_name, sys_error_text(c));
    return PORT_OPEN_FAILED;
  }
  // Input is purged unless the caller asked to keep it and the port is a network one; keep_input
  // has no effect on a local port.
  return set_up(c, c.port_name, baud, !(keep_input && network));
}

port_result open_port_number(connection& c, int number, long baud) {
  return open_port_named(c, com_name(number).text, baud);
}

port_result set_comm_prop(connection& c, const char* port, long baud) {
  if (port == nullptr) {
    std::printf("set_comm_prop: Error: port null argument\n");
    return PORT_NO_NAME;
  }
  // A rate outside the baud table is refused before the device is asked anything.
  if (get_baud(baud) == nullptr) {
    std::printf("\a\aError: Invalid baud rate %ld\n", baud);
    return close_and_fail(c, PORT_BAD_RATE);
  }
  port_caps caps = {};
  if (!c.ops->get_caps(c.device, &caps)) {
    std::printf("\a\aError: could not get comm properties for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_NO_CAPS);
  }
  for (const needed_caps& n : needed) {
    const unsigned have = n.field(caps);
    if ((have & n.mask) == n.mask) continue;
    std::printf("\a\aError: %s comm properties for port %s not settable: Settable %s 0x%0*x\n",
                n.what, port, n.label, n.digits, have);
    return close_and_fail(c, n.refusal);
  }
  // Reuses the capabilities just read instead of asking the device again.
  if (rate_refused(c, &caps, baud)) {
    print_rate_refusal(port, baud, c.error_text);
    return close_and_fail(c, PORT_SET_LINE_FAILED);
  }
  // The current line is read first, so every field not set below keeps the device's own value.
  if (!c.ops->get_line(c.device, &c.line)) {
    std::printf("\a\aError: could not get the comm state for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_GET_LINE_FAILED);
  }
  // The link always runs 8 data bits, 1 stop bit, no parity, no flow control, with NUL bytes
  // stripped.
  c.line.baud = baud;
  c.line.data_bits = 8;
  c.line.stop_bits = 1;
  c.line.parity = false;
  c.line.flow_control = false;
  c.line.strip_nul = true;
  if (!c.ops->set_line(c.device, c.line)) {
    // An interrupt at a network server still closes the port, but prints nothing.
    if (stopped_at_server(c)) return close_and_fail(c, PORT_SET_LINE_FAILED);
    std::printf("\a\aError: could not set the comm state for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_SET_LINE_FAILED);
  }
  port_facts facts;
  c.ops->facts(c.device, &facts);
  // Printed only for a network session that has just begun and reported a round trip.
  if (facts.new_session && facts.round_trip_ms >= 0)
    std::printf("Network round trip to %s: %ld ms\n", facts.peer, facts.round_trip_ms);
  return PORT_OK;
}

void print_rate_refusal(const char* port, long baud, const char* reason) {
  std::printf("\a\aError: cannot use %ld baud on %s: %s\n", baud, port, reason);
}

// With no capabilities given, no device or a failed read counts as not refused: nothing is known,
// so the set is tried.
bool rate_refused(connection& c, const port_caps* known, long baud) {
  port_caps caps = {};
  if (known != nullptr)
    caps = *known;
  else if (c.device == nullptr || !c.ops->get_caps(c.device, &caps))
    return false;
  // A zero rate_refusal means the back-end gives no reason to refuse, so any rate passes;
  // otherwise the rate's bit must be in settable_baud.
  if (caps.rate_refusal == 0 || (caps.settable_baud & settable_bit(baud)) != 0) return false;
  c.ops->error_text(caps.rate_refusal, c.error_text, sizeof c.error_text);
  return true;
}

// The back-end's close is called even on a null device; it is what makes a second close do
// nothing.
void close_port(connection& c) {
  c.ops->close(c.device);
  c.device = nullptr;
}
