// Opening, setting up, purging and closing a connection's port.
#include <cstdio>

#include "baud_table.h"
#include "serial_port.h"

namespace {

port_result close_and_fail(connection& c, port_result code) {
  close_port(c);
  return code;
}

}  // namespace

port_result open_port(connection& c, const char* port, long baud) {
  if (port == nullptr) {
    std::printf("open_port: Error: port null argument\n");
    return PORT_NO_NAME;
  }
  close_port(c);  // one port per connection: never leak an earlier one
  c.device = c.ops->open(port);
  if (c.device == nullptr) {
    std::printf("\a\aError: cannot open COM port %s: %s\n", port, sys_error_text(c));
    return PORT_OPEN_FAILED;
  }
  if (set_comm_prop(c, port, baud) != PORT_OK) return PORT_SETUP_FAILED;

  c.timeouts = {0, char_time_ms(c.line.baud), READ_CONSTANT_MS, write_time_ms(c.line.baud),
                WRITE_CONSTANT_MS};
  if (!c.ops->set_timeouts(c.device, c.timeouts)) {
    std::printf("\a\aError: could not set the comm timeouts for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_SET_TIMEOUTS_FAILED);
  }
  purge_port(c);
  return PORT_OK;
}

port_result open_port_number(connection& c, int number, long baud) {
  std::snprintf(c.port_name, sizeof c.port_name, "COM%d", number);
  return open_port(c, c.port_name, baud);
}

port_result set_comm_prop(connection& c, const char* port, long baud) {
  if (port == nullptr) {
    std::printf("set_comm_prop: Error: port null argument\n");
    return PORT_NO_NAME;
  }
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
  if ((caps.settable_params & CAP_PARAMS_LINE) != CAP_PARAMS_LINE) {
    std::printf(
        "\a\aError: required comm properties for port %s not settable: Settable Params 0x%08x\n",
        port, static_cast<unsigned>(caps.settable_params));
    return close_and_fail(c, PORT_NO_LINE_PARAMS);
  }
  if ((caps.settable_data & CAP_DATA_8) == 0) {
    std::printf(
        "\a\aError: 8 data bits comm properties for port %s not settable: Settable Data 0x%04x\n",
        port, static_cast<unsigned>(caps.settable_data));
    return close_and_fail(c, PORT_NO_8_DATA);
  }
  const unsigned stop_parity = CAP_STOP_1 | CAP_PARITY_NONE;
  if ((caps.settable_stop_parity & stop_parity) != stop_parity) {
    std::printf(
        "\a\aError: 1 stop bit, no parity comm properties for port %s not settable: Settable "
        "Stop & Parity 0x%04x\n",
        port, static_cast<unsigned>(caps.settable_stop_parity));
    return close_and_fail(c, PORT_NO_1_STOP_NO_PARITY);
  }
  const unsigned timeouts = CAP_TOTAL_TIMEOUTS | CAP_INTERVAL_TIMEOUTS;
  if ((caps.prov_capabilities & timeouts) != timeouts) {
    std::printf(
        "\a\aError: timeouts comm properties for port %s not settable: Settable Prov Cap 0x%08x\n",
        port, static_cast<unsigned>(caps.prov_capabilities));
    return close_and_fail(c, PORT_NO_TIMEOUT_CAPS);
  }
  if (!c.ops->get_line(c.device, &c.line)) {
    std::printf("\a\aError: could not get the comm state for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_GET_LINE_FAILED);
  }
  c.line.baud = baud;
  c.line.data_bits = 8;
  c.line.stop_bits = 1;
  c.line.parity = false;
  c.line.flow_control = false;
  c.line.strip_nul = true;
  if (!c.ops->set_line(c.device, c.line)) {
    std::printf("\a\aError: could not set the comm state for port %s: %s\n", port,
                sys_error_text(c));
    return close_and_fail(c, PORT_SET_LINE_FAILED);
  }
  return PORT_OK;
}

void purge_port(connection& c) { c.ops->purge(c.device); }

void close_port(connection& c) {
  c.ops->close(c.device);
  c.device = nullptr;
}
