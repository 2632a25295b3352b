// The download sequence: configuration, rules, finish, and the command
// around it that always ends the connection.
#include <cstdio>
#include <cstring>

#include "conf_rec.h"
#include "download.h"
#include "link.h"
#include "rule_rec.h"
#include "serial_port.h"

namespace {

// Sends a header whose size field holds the decimal text of size (empty when
// size is negative, as in the finish packet).
int send_header(connection& c, const char* name, int size) {
  // An empty size text leaves the header's size field all zero; only the first DWN_SIZE_LEN
  // characters of the text are copied.
  char size_text[16] = "";
  if (size >= 0) std::snprintf(size_text, sizeof size_text, "%d", size);
  std::uint8_t pkt[DWN_HEADER_LEN];
  dwn_build_header(pkt, name, size_text);
  return dwn_write_pkt(c, pkt, DWN_HEADER_LEN);
}

}  // namespace

void dwn_build_header(std::uint8_t pp[DWN_HEADER_LEN], const char* name, const char* size_text) {
  // Zero-filling first pads a name shorter than 12 bytes and a size shorter than 5 digits; framing
  // then fills bytes 0, 1, 19 and 20.
  std::memset(pp, 0, DWN_HEADER_LEN);
  std::memcpy(pp + DWN_NAME_OFF, name, strnlen(name, DWN_NAME_LEN));
  std::memcpy(pp + DWN_SIZE_OFF, size_text, strnlen(size_text, DWN_SIZE_LEN));
  dwn_frame(pp, DWN_HEADER_LEN);
}

dwn_result dwn_download(connection& c, const conf_record& device, const rule_record* rules) {
  // The count comes from the record being sent, so the rules header, the data and the
  // configuration all agree.
  const int rule_count = device.rule_count;
  // The table holds RULE_MAX records; a larger count would send memory past
  // its end, and a configuration that promises rules it never gets.
  if (rule_count > RULE_MAX) {
    std::printf("\a\aError: rule count %d is above the table's %d rules\n", rule_count, RULE_MAX);
    return DWN_RULE_COUNT_OVER;
  }

  std::uint8_t scratch[DWN_DRAIN_SIZE];
  // The result is ignored: up to 64 bytes that arrive within 10 ms are read away, so that echo is
  // not taken as the first packet's ACK or NAK.
  read_port(c, c.port_name, scratch, DWN_DRAIN_SIZE, DWN_DRAIN_MS);  // echo of the command
  if (link_stopped(c)) return DWN_STOPPED;

  int r = send_header(c, "conf", static_cast<int>(CONF_REC_SIZE));
  if (link_stopped(c)) return DWN_STOPPED;
  if (r != DWN_HEADER_LEN) {
    std::printf("\a\aError: writing Configuration command failed: %d\n", r);
    return DWN_CONF_HEADER_FAILED;
  }
  std::uint8_t conf_wire[CONF_REC_SIZE];
  conf_rec_to_wire(device, conf_wire);
  r = dwn_write_file(c, conf_wire, static_cast<int>(CONF_REC_SIZE));
  if (link_stopped(c)) return DWN_STOPPED;
  if (r != static_cast<int>(CONF_REC_SIZE)) {
    std::printf("\a\aError: writing Configuration file failed: %d\n", r);
    return DWN_CONF_DATA_FAILED;
  }
  std::printf("Downloading Configuration succeeded\n");

  // Three rules announce 3 * RULE_REC_SIZE bytes.
  const int rules_size = rule_count * static_cast<int>(RULE_REC_SIZE);
  r = send_header(c, "rules", rules_size);
  if (link_stopped(c)) return DWN_STOPPED;
  if (r != DWN_HEADER_LEN) {
    std::printf("\a\aError: writing Rules command failed: %d\n", r);
    return DWN_RULES_HEADER_FAILED;
  }
  // With no rules the header still goes out with size "0" and no data packet follows, since
  // dwn_write_file refuses a zero length.
  if (rule_count > 0) {
    // The earlier check keeps rule_count within RULE_MAX, so every converted record fits this
    // buffer.
    std::uint8_t rules_wire[RULE_MAX * RULE_REC_SIZE] = {};
    for (int i = 0; i < rule_count; ++i) rule_rec_to_wire(rules[i], rules_wire + i * RULE_REC_SIZE);
    r = dwn_write_file(c, rules_wire, rules_size);
    if (link_stopped(c)) return DWN_STOPPED;
    if (r != rules_size) {
      std::printf("\a\aError: writing Rules file failed: %d\n", r);
      return DWN_RULES_DATA_FAILED;
    }
  }
  std::printf("Downloading Rules succeeded\n");

  // A size of -1 leaves the size field all zero, so the finish header carries only its name.
  r = send_header(c, "-cestfini-", -1);
  if (link_stopped(c)) return DWN_STOPPED;
  if (r != DWN_HEADER_LEN) {
    std::printf("\a\aError: error writing finish pkt: %d\n", r);
    return DWN_FINISH_FAILED;
  }
  return DWN_OK;
}

bool download_command(connection& c, const conf_record& device, const rule_record* rules) {
  static const char command[] = "download\n";
  if (write_port(c, c.port_name, command, sizeof command - 1) <= 0) {
    if (link_interrupted(c)) return false;
    std::printf("\a\aError: wrote Download command, got error on port %s\n", c.port_name);
    return false;
  }
  const dwn_result r = dwn_download(c, device, rules);
  // A stop returns at once, with the connection left open and nothing printed; every other result
  // closes the connection and prints "Disconnected".
  if (r == DWN_STOPPED) return false;
  if (r != DWN_OK) std::printf("\a\aError: Download failed: %d\n", r);
  close_connection(c);
  std::printf("Disconnected\n");
  return r == DWN_OK;
}
