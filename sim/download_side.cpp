// The simulated device's side of a download: the state machine.
#include "download_side.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "configuration.h"
#include "crc16.h"
#include "download.h"
#include "rules.h"

namespace {

constexpr std::size_t MAX_PACKET = 1024;

// Reads up to the first NUL or n bytes, whichever comes first, so a field filling its whole width
// still reads whole.
std::string field_text(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p),
                     strnlen(reinterpret_cast<const char*>(p), n));
}

}  // namespace

// Bytes collect into pkt_ until the big-endian length in its first two bytes is reached; that
// length counts the whole packet, length bytes included, e.g. 0x00 0x2A means 42 bytes. Once
// silent, every remaining byte is ignored.
void download_side::feed(const std::uint8_t* data, std::size_t n, std::string& answers) {
  for (std::size_t i = 0; i < n && !silent_; ++i) {
    pkt_.push_back(data[i]);
    if (pkt_.size() < 2) continue;
    const std::size_t len = std::size_t{pkt_[0]} << 8 | pkt_[1];
    // Only the two length bytes are dropped, so the next byte starts a new length.
    if (len < static_cast<std::size_t>(DWN_MIN_PKT) || len > MAX_PACKET) {
      // No packet can be this long or short: drop what came and ask again.
      refusals_.push_back("bad length " + std::to_string(len));
      pkt_.clear();
      answers += static_cast<char>(DWN_NAK);
      continue;
    }
    if (pkt_.size() < len) continue;
    sizes_.push_back(static_cast<int>(len));
    const char a = answer_packet();
    pkt_.clear();
    // A silent fault makes answer_packet return 0 and set silent_, so nothing is appended.
    if (!silent_) answers += a;
  }
}

char download_side::answer_packet() {
  // Planted faults are judged before the CRC. packet_no_ advances only on an ACK, so a resent
  // packet meets the same fault again: a wrong answer repeats every time, while the NAK count is
  // used up in options_ until the packet is judged normally.
  const auto planted = options_.faults.find(packet_no_);
  if (planted != options_.faults.end()) {
    dl_fault& f = planted->second;
    if (f.silent) {
      silent_ = true;
      return 0;
    }
    if (f.answer >= 0) return static_cast<char>(f.answer);
    if (f.naks > 0) {
      --f.naks;
      return static_cast<char>(DWN_NAK);
    }
  }
  std::string why;
  // The CRC runs over the whole packet, its own CRC bytes included, and comes to 0 for a good
  // packet.
  if (crc16(CRC_INIT, pkt_.data(), pkt_.size()) != 0) {
    why = "bad crc";
  } else if (accept(pkt_, why)) {
    ++packet_no_;
    return static_cast<char>(DWN_ACK);
  }
  refusals_.push_back(why);
  return static_cast<char>(DWN_NAK);
}

bool download_side::accept(const std::vector<std::uint8_t>& pkt, std::string& why) {
  // The payload follows the 2 length bytes; n leaves out those and the 2 trailing CRC bytes.
  const std::uint8_t* payload = pkt.data() + 2;
  const std::size_t n = pkt.size() - 4;
  if (expect_ == expect::nothing) {
    why = "packet after the finish";
    return false;
  }
  if (expect_ == expect::header) {
    if (pkt.size() != static_cast<std::size_t>(DWN_HEADER_LEN)) {
      why = "header expected, got " + std::to_string(pkt.size()) + " bytes";
      return false;
    }
    const std::string name = field_text(payload, DWN_NAME_LEN);
    const std::string size_text = field_text(pkt.data() + DWN_SIZE_OFF, DWN_SIZE_LEN);
    const std::size_t size = std::strtoul(size_text.c_str(), nullptr, 10);
    // The finish header is accepted whatever size it names; afterwards every packet is refused.
    if (name == "-cestfini-") {
      expect_ = expect::nothing;
      done_ = true;
      return true;
    }
    if (name == "conf" && size == CONF_REC_SIZE) {
      expect_ = expect::conf_data;
    } else if (name == "rules" && size % RULE_REC_SIZE == 0 && size <= RULE_MAX * RULE_REC_SIZE) {
      expect_ = expect::rules_data;
    } else {
      why = "unknown header " + name + " " + size_text;
      return false;
    }
    incoming_.clear();
    target_size_ = size;
    // A zero-size rules header clears the held rules at once and expects the next header, with no
    // data packet.
    if (size == 0) {
      rules_.clear();
      have_rules_ = true;
      expect_ = expect::header;
    }
    return true;
  }
  // incoming_ never grows past target_size_, so the subtraction cannot wrap; a packet that would
  // overfill is refused and nothing of it is kept.
  if (n > target_size_ - incoming_.size()) {
    why = "more data than announced";
    return false;
  }
  incoming_.insert(incoming_.end(), payload, payload + n);
  // Only a complete transfer replaces the held configuration or rules.
  if (incoming_.size() == target_size_) {
    if (expect_ == expect::conf_data) {
      conf_ = incoming_;
      have_conf_ = true;
    } else {
      rules_ = incoming_;
      have_rules_ = true;
    }
    expect_ = expect::header;
  }
  return true;
}

dwn_rate dwn_link_rate(const download_side& side) {
  if (!side.have_conf()) return {};
  const conf_record rec = conf_rec_from_wire(side.conf_bytes().data());
  // A configuration with a GPS gives its GPS rate; otherwise its host rate.
  if (rec.have_gps != 0) return {static_cast<long>(rec.gps_baud), "GPS"};
  return {static_cast<long>(rec.host_baud), "host"};
}

void dwn_print_received(const download_side& side) {
  if (!side.have_conf()) {
    std::printf("No configuration received\n");
    return;
  }
  // The record carries the rule count and implicit action the rules are
  // shown with; the digi path ends at its first empty entry.
  const conf_record rec = conf_rec_from_wire(side.conf_bytes().data());
  std::int32_t digi_path_count = 0;
  while (digi_path_count < DIGI_PATH_MAX && rec.digi_path[digi_path_count][0] != '\0')
    ++digi_path_count;
  conf_display(rec, digi_path_count);
  path_edit_display(rec);
  if (!side.have_rules()) {
    std::printf("No rules received\n");
    return;
  }
  const auto& bytes = side.rules_bytes();
  const std::size_t count = bytes.size() / RULE_REC_SIZE;
  // The table is zeroed and at most RULE_MAX records are filled, however many bytes came.
  rule_record table[RULE_MAX] = {};
  for (std::size_t i = 0; i < count && i < RULE_MAX; ++i)
    table[i] = rule_rec_from_wire(bytes.data() + i * RULE_REC_SIZE);
  rules_display(rec, table);
}
