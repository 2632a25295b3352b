/*
 * Simulates the firmware loader byte by byte: reset() enters the sync state and returns the
 * prompt, and feed() then moves from sync through the identifier to record lines, appending each
 * reply to the caller's answers. answer_line checks each line as an Intel HEX record, writes data
 * records into image_ at base_ plus their offset and logs every line in lines_. Alongside this,
 * feed keeps the last bytes in tail_ to spot a "reset" line that asks for a power cycle.
 * fw_parse_replies reads planted replies from text, and fw_image_text prints an image.
 */
#include "firmware_side.h"

#include <cstdio>
#include <cstdlib>

#include "device_protocol.h"

namespace {

constexpr std::size_t MAX_LINE = 1024;  // longer input is not a record
const std::string RESET_LINE = "reset\n";
const std::string IDENT = std::string(FW_IDENT) + FW_IDENT_VERSION;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the hex pairs after the colon; false when a digit is bad or the
// count of characters is odd.
bool record_bytes(const std::string& line, std::vector<std::uint8_t>& bytes) {
  // The colon leaves an odd total for an even count of hex digits, e.g. ":00" has 2 digits; any
  // odd count is refused.
  if ((line.size() - 1) % 2 != 0) return false;
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    const int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace

std::string firmware_side::reset() {
  state_ = state::sync;
  pending_.clear();
  tail_.clear();
  finished_ = false;
  power_cycle_ = false;
  return options_.prompt;
}

void firmware_side::feed(const std::uint8_t* data, std::size_t n, std::string& answers) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(data[i]);
    if (state_ != state::off && !finished_) {
      tail_ += c;
      // tail_ holds the last six bytes and is only watched while the loader is on and short of its
      // end record; on a match the rest of this call's data is dropped.
      if (tail_.size() > RESET_LINE.size()) tail_.erase(0, 1);
      if (tail_ == RESET_LINE && !options_.keep_loader) {
        power_cycle_ = true;
        return;  // what follows is for the loader that comes up next
      }
    }
    switch (state_) {
      case state::off: break;
      case state::sync:
        // In sync every byte but SYN is ignored.
        if (data[i] == FW_SYN) {
          answers += options_.sync_reply;
          state_ = state::ident;
        }
        break;
      case state::ident:
        pending_ += c;
        // The identifier is judged once as many bytes as IDENT has have come; a mismatch NAKs,
        // clears the bytes and stays in the identifier state.
        if (pending_.size() < IDENT.size()) break;
        if (pending_ == IDENT) {
          answers += options_.ident_reply;
          state_ = state::records;
        } else {
          answers += static_cast<char>(FW_NAK);
        }
        pending_.clear();
        break;
      case state::records:
        // A loader kept through a reset ends the console's lines too.
        if (c != '\r' && !(options_.keep_loader && c == '\n')) {
          if (pending_.size() < MAX_LINE) pending_ += c;
          break;
        }
        const int reply = answer_line(pending_);
        lines_.push_back({pending_, reply});
        pending_.clear();
        if (reply >= 0) answers += static_cast<char>(reply);
        break;
    }
  }
}

int firmware_side::answer_line(const std::string& line) {
  // The line number counts every line received so far, across restarts; a planted 0 means no
  // reply, though the line is still logged.
  const int number = static_cast<int>(lines_.size()) + 1;
  const auto planted = options_.line_replies.find(number);
  if (planted != options_.line_replies.end()) return planted->second == 0 ? -1 : planted->second;
  if (line.empty() || line[0] != ':') return FW_NO_START;
  std::vector<std::uint8_t> bytes;
  // A record holds count, two address bytes, type, data and checksum, so it is 5 bytes plus its
  // count; e.g. ":0100000041BE" is 6 bytes, 5 + 1, and its bytes sum to 0x100, i.e. 0.
  if (!record_bytes(line, bytes) || bytes.size() < 5 || bytes.size() != 5u + bytes[0])
    return FW_NAK;
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  if (sum != 0) return FW_BAD_SUM;
  const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
  switch (bytes[3]) {
    case 0x00:
      for (std::size_t i = 0; i < bytes[0]; ++i)
        image_[base_ + ((offset + i) & 0xFFFF)] = bytes[4 + i];
      ++data_written_;
      break;
    case 0x01: finished_ = true; break;
    case 0x02:
      // A segment record (02) sets base_ to its value times 16, and a linear record (04) to its
      // value shifted by 16, e.g. 0x0001 gives 0x10000; other types, or these with a count other
      // than 2, are ACKed and change nothing.
      if (bytes[0] == 2) base_ = static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]) << 4;
      break;
    case 0x04:
      if (bytes[0] == 2) base_ = static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]) << 16;
      break;
    default: break;
  }
  return FW_ACK;
}

bool fw_parse_replies(const std::string& text, std::map<int, std::uint8_t>& replies) {
  // It parses into a copy so a failure leaves replies as they were; entries already there stay,
  // and a repeated line number takes the later byte.
  std::map<int, std::uint8_t> parsed = replies;
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    const long line = std::strtol(p, &end, 10);
    if (end == p || line < 1 || line > 1000000 || *end != ':') return false;
    p = end + 1;
    const long byte = std::strtol(p, &end, 16);
    if (end == p || byte < 0 || byte > 255 || (*end != ',' && *end != '\0')) return false;
    parsed[static_cast<int>(line)] = static_cast<std::uint8_t>(byte);
    // A trailing comma leaves p at the end, so the list is still accepted.
    p = *end == ',' ? end + 1 : end;
  }
  replies = parsed;
  return true;
}

std::string fw_image_text(const std::map<std::uint32_t, std::uint8_t>& image) {
  std::string text;
  std::uint32_t next = 0;
  int on_line = 0;
  for (const auto& [address, value] : image) {
    char piece[16];
    // A new line starts at the first byte, after 16 bytes, and at every gap; e.g. bytes at 0x10,
    // 0x11 and 0x20 give "00000010 AABB" and "00000020 CC".
    if (on_line == 16 || on_line == 0 || address != next) {
      if (on_line > 0) text += '\n';
      std::snprintf(piece, sizeof piece, "%08X ", static_cast<unsigned>(address));
      text += piece;
      on_line = 0;
    }
    std::snprintf(piece, sizeof piece, "%02X", value);
    text += piece;
    ++on_line;
    next = address + 1;
  }
  return on_line > 0 ? text + '\n' : text;
}
