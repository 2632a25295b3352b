// Framed packets: length, payload, CRC-16, and the ACK/NAK exchange.
#include <cstdio>
#include <cstring>

#include "crc16.h"
#include "download.h"
#include "serial_port.h"

// The length goes into bytes 0 and 1 first because the CRC covers them; for len 21 those are 0x00
// and 0x15, and the CRC lands big-endian in bytes 19 and 20.
void dwn_frame(std::uint8_t* pp, int len) {
  pp[0] = static_cast<std::uint8_t>(len >> 8);
  pp[1] = static_cast<std::uint8_t>(len);
  const std::uint16_t crc = dwn_packet_crc(pp, static_cast<std::size_t>(len - 2));
  pp[len - 2] = static_cast<std::uint8_t>(crc >> 8);
  pp[len - 1] = static_cast<std::uint8_t>(crc);
}

// The caller leaves bytes 0 and 1 and the last two for framing; on an ACK this returns len,
// otherwise a negative dwn_pkt_result.
int dwn_write_pkt(connection& c, std::uint8_t* pp, int len) {
  if (pp == nullptr) {
    std::printf("dwn_write_pkt: argument ptr pp is null\n");
    return DWN_PKT_NULL;
  }
  if (len < DWN_MIN_PKT) {
    std::printf("dwn_write_pkt: argument len < 5\n");
    return DWN_PKT_SHORT;
  }
  // The packet is framed once, so every resend after a NAK carries identical bytes.
  dwn_frame(pp, len);
  // A NAK is answered at once with the same bytes; whatever else the device
  // may have sent stays in the queue and shows up as the next answer.
  for (int send = 1; send <= DWN_MAX_SENDS; ++send) {
    if (write_port(c, c.port_name, pp, len) <= 0) {
      if (link_interrupted(c)) return DWN_PKT_STOPPED;
      std::printf("\a\aError: writing pkt\n");
      return DWN_PKT_WRITE_FAILED;
    }
    std::uint8_t answer = 0;
    const int n = read_port(c, c.port_name, &answer, 1, DWN_ANSWER_TIMEOUT_MS);
    // The stop is checked before n, so a lost device or a Ctrl-C ends the send without the read
    // error being printed.
    if (link_stopped(c)) return DWN_PKT_STOPPED;
    if (n != 1) {
      std::printf("\a\aError: reading ack or nak: %d\n", n);
      return DWN_PKT_NO_ANSWER;
    }
    if (answer == DWN_ACK) return len;
    if (answer != DWN_NAK) {
      std::printf("\a\aError: reading ack or nak: got 0x%02x\n", answer);
      return DWN_PKT_BAD_ANSWER;
    }
  }
  return DWN_PKT_ALL_NAKED;
}

int dwn_write_file(connection& c, const std::uint8_t* bp, int len) {
  if (bp == nullptr) {
    std::printf("dwn_write_file: argument ptr bp is null\n");
    return DWN_FILE_NULL;
  }
  if (len <= 0) {
    std::printf("dwn_write_file: argument len < 1\n");
    return DWN_FILE_EMPTY;
  }
  // Two length bytes, up to DWN_DATA_MAX payload bytes and two CRC bytes.
  std::uint8_t pkt[DWN_DATA_MAX + 4];
  int sent = 0;
  while (sent < len) {
    // The 904-byte record goes out as 15 packets of 60 payload bytes (length 64) and a last one of
    // 4 (length 8).
    const int chunk = len - sent < DWN_DATA_MAX ? len - sent : DWN_DATA_MAX;
    std::memcpy(pkt + 2, bp + sent, static_cast<std::size_t>(chunk));
    const int r = dwn_write_pkt(c, pkt, chunk + 4);
    // The stop is checked before r, so a stop surfaces as DWN_FILE_STOPPED without the packet
    // error.
    if (link_stopped(c)) return DWN_FILE_STOPPED;
    if (r != chunk + 4) {
      std::printf("\a\aError: writing data pkt: %d\n", r);
      return DWN_FILE_PKT_FAILED;
    }
    sent += chunk;
  }
  return sent;
}
