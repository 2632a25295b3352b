// The telnet layer of an RFC 2217 port, without any socket: a decoder that
// splits what the server sends into the device's bytes and telnet commands,
// whatever read boundaries cut through them, and the encoders of what the
// client sends (data with IAC doubled, option requests, COM-PORT-OPTION
// sub-negotiations).
//
//   telnet_decoder  feed it received bytes; it appends the device's bytes to
//                   data and reports each command to its handler
//   telnet_escape   data bytes as they go on the wire (0xFF doubled)
//   telnet_option   IAC <verb> <option>
//   telnet_subneg   IAC SB <option> <command> <value> IAC SE, 0xFF doubled
//                   in all three
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t OPT_BINARY = 0, OPT_SGA = 3, OPT_COM_PORT = 44;

// COM-PORT-OPTION commands from the client; the server answers with the
// same command plus SERVER_OFFSET.
constexpr std::uint8_t CPO_SET_BAUDRATE = 1, CPO_SET_DATASIZE = 2, CPO_SET_PARITY = 3,
                       CPO_SET_STOPSIZE = 4, CPO_SET_CONTROL = 5, CPO_PURGE_DATA = 12;
constexpr std::uint8_t SERVER_OFFSET = 100;
constexpr std::uint8_t PARITY_NONE = 1, STOPSIZE_1 = 1, CONTROL_NO_FLOW = 1, CONTROL_DTR_ON = 8,
                       CONTROL_RTS_ON = 11, PURGE_RECEIVE = 1;

// What the decoder found besides data.
struct telnet_handler {
  virtual ~telnet_handler() = default;
  virtual void option(std::uint8_t verb, std::uint8_t opt) = 0;  // WILL/WONT/DO/DONT
  // A whole sub-negotiation, its IACs undoubled; longer ones are cut at the limit.
  virtual void subnegotiation(const std::uint8_t* body, std::size_t len) = 0;
};

class telnet_decoder {
 public:
  static constexpr std::size_t SB_LIMIT = 64;
  void feed(const std::uint8_t* in, std::size_t len, std::string& data, telnet_handler& handler);

 private:
  enum class state { data, iac, verb, sb, sb_iac };
  state state_ = state::data;
  std::uint8_t verb_ = 0;
  std::uint8_t sb_[SB_LIMIT] = {};
  std::size_t sb_len_ = 0;
};

std::string telnet_escape(const std::uint8_t* data, std::size_t len);
std::string telnet_option(std::uint8_t verb, std::uint8_t opt);
std::string telnet_subneg(std::uint8_t opt, std::uint8_t command, const std::uint8_t* value,
                          std::size_t len);

}  // namespace telnet
