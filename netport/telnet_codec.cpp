/*
 * A byte-at-a-time state machine turns received bytes into device data plus handler calls; because
 * state_, verb_ and the partial sub-negotiation stay in the decoder between feed calls, a command
 * cut across two reads resumes where it stopped. The encoders build the client's wire forms,
 * doubling 0xFF wherever it could be misread as IAC.
 */
#include "telnet_codec.h"

namespace telnet {

void telnet_decoder::feed(const std::uint8_t* in, std::size_t len, std::string& data,
                          telnet_handler& handler) {
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint8_t b = in[i];
    switch (state_) {
      case state::data:
        if (b == IAC)
          state_ = state::iac;
        else
          data.push_back(static_cast<char>(b));
        break;
      case state::iac:
        if (b == IAC) {
          data.push_back(static_cast<char>(IAC));
          state_ = state::data;
        } else if (b >= WILL) {  // WILL, WONT, DO, DONT
          verb_ = b;
          state_ = state::verb;
        } else if (b == SB) {
          sb_len_ = 0;
          state_ = state::sb;
        } else {
          state_ = state::data;  // NOP, GA and the other two-byte commands mean nothing here
        }
        break;
      case state::verb:
        state_ = state::data;
        handler.option(verb_, b);
        break;
      case state::sb:
        if (b == IAC)
          state_ = state::sb_iac;
        else if (sb_len_ < SB_LIMIT)
          sb_[sb_len_++] = b;
        break;
      case state::sb_iac:
        if (b == IAC) {
          if (sb_len_ < SB_LIMIT) sb_[sb_len_++] = IAC;
          state_ = state::sb;
        } else {
          // IAC SE ends it; any other command there ends it as well.
          state_ = state::data;
          handler.subnegotiation(sb_, sb_len_);
        }
        break;
    }
  }
}

std::string telnet_escape(const std::uint8_t* data, std::size_t len) {
  std::string out;
  out.reserve(len + 8);
  for (std::size_t i = 0; i < len; ++i) {
    out.push_back(static_cast<char>(data[i]));
    if (data[i] == IAC) out.push_back(static_cast<char>(IAC));
  }
  return out;
}

std::string telnet_option(std::uint8_t verb, std::uint8_t opt) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(opt)};
}

std::string telnet_subneg(std::uint8_t opt, std::uint8_t command, const std::uint8_t* value,
                          std::size_t len) {
  const std::uint8_t head[] = {opt, command};
  std::string out = {static_cast<char>(IAC), static_cast<char>(SB)};
  // The option and command bytes are escaped as well, so a 255 in either is doubled.
  out += telnet_escape(head, sizeof head);
  out += telnet_escape(value, len);
  out.push_back(static_cast<char>(IAC));
  out.push_back(static_cast<char>(SE));
  return out;
}

}  // namespace telnet
