// The download: the configuration record and the rule table go to the device
// in framed packets after its "download" text command.
//
// A packet is a big-endian 16-bit length L (the whole packet), L - 4 payload
// bytes and the big-endian CRC-16 of everything before it (crc16.h). The
// device answers each packet with one byte, ACK or NAK; a NAK asks for the
// same bytes again, up to DWN_MAX_SENDS transmissions in all. The sequence is
// a "conf" header and the 904-byte record in data packets of at most 60
// payload bytes, a "rules" header and the rule records, and a "-cestfini-"
// header that ends the transfer. Headers are 21-byte packets: a 12-byte name
// and the data's byte count as up to 5 decimal digits, both zero-filled.
//
//   dwn_frame         store the length and the CRC in a packet buffer
//   dwn_build_header  a 21-byte header packet for a name and a size text
//   dwn_write_pkt     frame and send one packet, wait for its ACK
//   dwn_write_file    send a buffer as data packets
//   dwn_download      the whole sequence on the open connection
//   download_command  "download" text, dwn_download, then always disconnect;
//                     whether the device took everything
//
// A read that loses the device (connection.h) ends each of them at once,
// with nothing more printed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conf_rec.h"
#include "connection.h"
#include "device_protocol.h"
#include "rule_rec.h"

constexpr int DWN_MAX_SENDS = 5;
constexpr int DWN_ANSWER_TIMEOUT_MS = 5000;
constexpr int DWN_MIN_PKT = 5;    // length, one payload byte, CRC
constexpr int DWN_DATA_MAX = 60;  // payload bytes in a data packet
constexpr int DWN_HEADER_LEN = 21;
constexpr int DWN_NAME_OFF = 2;
constexpr int DWN_NAME_LEN = 12;
constexpr int DWN_SIZE_OFF = 14;
constexpr int DWN_SIZE_LEN = 5;

void dwn_frame(std::uint8_t* pp, int len);
void dwn_build_header(std::uint8_t pp[DWN_HEADER_LEN], const char* name, const char* size_text);

// What dwn_write_pkt returns instead of len.
enum dwn_pkt_result : int {
  DWN_PKT_NULL = -1,
  DWN_PKT_SHORT = -2,  // len < DWN_MIN_PKT
  DWN_PKT_WRITE_FAILED = -3,
  DWN_PKT_NO_ANSWER = -4,
  DWN_PKT_BAD_ANSWER = -5,  // neither ACK nor NAK
  DWN_PKT_ALL_NAKED = -6,   // NAKed every time
  DWN_PKT_STOPPED = -7,
};

// What dwn_write_file returns instead of len.
enum dwn_file_result : int {
  DWN_FILE_NULL = -1,
  DWN_FILE_EMPTY = -2,
  DWN_FILE_PKT_FAILED = -3,
  DWN_FILE_STOPPED = -4,
};

// What dwn_download returns; "Download failed: %d" prints the value.
enum dwn_result : int {
  DWN_OK = 0,
  DWN_CONF_HEADER_FAILED = -1,
  DWN_CONF_DATA_FAILED = -2,
  DWN_RULES_HEADER_FAILED = -3,
  DWN_RULE_COUNT_OVER = -3,  // more rules than the table holds; prints as -3 too
  DWN_RULES_DATA_FAILED = -4,
  DWN_FINISH_FAILED = -5,
  DWN_STOPPED = -6,  // the device lost or the operator interrupted: the shell says so
};

// The read of the "download" command's echo before the first packet.
constexpr int DWN_DRAIN_SIZE = 64;
constexpr int DWN_DRAIN_MS = 10;

int dwn_write_pkt(connection& c, std::uint8_t* pp, int len);
int dwn_write_file(connection& c, const std::uint8_t* bp, int len);
// device is the configuration record as sent, its rule_count the number of
// records of rules that follow it.
dwn_result dwn_download(connection& c, const conf_record& device, const rule_record* rules);
bool download_command(connection& c, const conf_record& device, const rule_record* rules);
