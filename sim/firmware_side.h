// The simulated device's side of a firmware update: the state machine, fed
// the bytes the play loop (play_firmware.cpp) takes off the line.
//
// The host's "reset" command restarts the device into its loader, which sends
// its prompt (ENQ) once the restart is over. The loader then answers the sync
// character (SYN) and the 9-byte identifier "ZeTrVa1.0" with ACK, and after
// that reads record lines ended by a CR. Each line gets one reply byte: ACK
// for a good record, 0x11 when it does not begin with ':', 0x15 when its
// length or digits are wrong and 0x12 when its checksum is. A reply can be
// planted on the Nth line received (resends count): any byte, 0x00 meaning
// no reply at all. The prompt, the sync reply and the identifier reply can be
// replaced by other bytes or by silence (an empty text).
//
// A loader left without complete firmware (the update stopped or cut) stays
// in its loader. The operator then power-cycles the device and runs the
// update again; the simulator cannot be switched off, so it takes that new
// update's "reset" line as the power cycle: the loader starts over and its
// prompt comes again. Record lines keep their count across restarts.
//
// The loader keeps the memory its acknowledged data records wrote, at their
// offsets moved by the last acknowledged extended linear (04) or segment
// (02) address record: what a flash would hold. It keeps it across its own
// restarts, as flash does; a record written again with the same bytes
// changes nothing. The loader also reads record lines after the end-of-file
// record, as one that starts its application only on a later command would;
// when the device starts it at once instead is the play loop's choice.
//
//   firmware_side::reset     enter the loader; the bytes of its prompt
//   firmware_side::feed      take bytes from the host, append the replies
//   firmware_side::lines     every record line received, with its reply
//   firmware_side::finished  the end-of-file record was acknowledged
//   firmware_side::take_power_cycle  a "reset" came before the end: restart
//   firmware_side::image     the memory the acknowledged data records wrote
//   firmware_side::data_written  how many data records were acknowledged
//   firmware_side::mid_line  part of a record line came, its CR not yet
//   fw_parse_replies         read "N:HH,N:HH..." into planted line replies
//   fw_image_text            a memory as text: "AAAAAAAA HH..." lines of up
//                            to 16 bytes, a new line at every gap
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device_protocol.h"

struct fw_sim_options {
  std::string prompt = std::string(1, static_cast<char>(FW_ENQ));
  std::string sync_reply = std::string(1, static_cast<char>(FW_ACK));
  std::string ident_reply = std::string(1, static_cast<char>(FW_ACK));
  std::map<int, std::uint8_t> line_replies;  // line received (from 1) -> reply
  // In the middle of a transfer, "reset" is no power cycle: the loader
  // answers the interrupt's and the reset's lines as the lines they are.
  bool keep_loader = false;
};

struct fw_line {
  std::string text;  // without its CR
  int reply;         // the byte sent back, or -1 for none
};

class firmware_side {
 public:
  explicit firmware_side(fw_sim_options options = {}) : options_(std::move(options)) {}

  std::string reset();
  void feed(const std::uint8_t* data, std::size_t n, std::string& answers);
  bool in_loader() const { return state_ != state::off; }
  bool finished() const { return finished_; }
  // True once after a "reset" line came while the loader was short of a
  // whole image; the caller restarts the loader with reset().
  bool take_power_cycle() {
    const bool asked = power_cycle_;
    power_cycle_ = false;
    return asked;
  }
  const std::vector<fw_line>& lines() const { return lines_; }
  const std::map<std::uint32_t, std::uint8_t>& image() const { return image_; }
  long data_written() const { return data_written_; }
  bool mid_line() const { return state_ == state::records && !pending_.empty(); }

 private:
  enum class state { off, sync, ident, records };
  int answer_line(const std::string& line);

  fw_sim_options options_;
  state state_ = state::off;
  std::string pending_;  // identifier or record line being received
  std::vector<fw_line> lines_;
  bool finished_ = false;
  std::string tail_;  // the last bytes received, to spot a "reset" line
  bool power_cycle_ = false;
  std::map<std::uint32_t, std::uint8_t> image_;
  std::uint32_t base_ = 0;  // from the last extended address record
  long data_written_ = 0;
};

// Line numbers from 1 and hexadecimal bytes, comma-separated. On a malformed
// list it returns false and leaves replies as they were.
bool fw_parse_replies(const std::string& text, std::map<int, std::uint8_t>& replies);

std::string fw_image_text(const std::map<std::uint32_t, std::uint8_t>& image);
