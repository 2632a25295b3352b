// What the utility and the device say to each other, for both ends: the
// utility (link/, download/, firmware/) and the simulated device (sim/).
//
// The console is line based: the device announces itself with its product
// name and "Version M.N", prompts with "Zentro> " and stops whatever it runs
// on the interrupt byte. The download answers each packet with ACK or NAK.
// The firmware loader prompts with ENQ after a reset, acknowledges the sync
// byte and the identifier with ACK, and answers every record line with ACK or
// one of the fault bytes.
//
//   DEV_PRODUCT, DEV_PROMPT, DEV_SERIAL_TEST_BANNER, DEV_INTERRUPT  the console
//   DWN_ACK, DWN_NAK                                 the download's answers
//   FW_ENQ ... FW_FATAL, FW_IDENT, FW_IDENT_VERSION, FW_LOADER_RATE  the firmware loader
#pragma once

#include <cstdint>

constexpr const char* DEV_PRODUCT = "Zentrovane";
constexpr const char* DEV_PROMPT = "Zentro> ";
constexpr const char* DEV_SERIAL_TEST_BANNER = "Begin serial test: end with <ctrl>-c";
constexpr std::uint8_t DEV_INTERRUPT = 0x03;  // <ctrl>-c: back to the console

constexpr std::uint8_t DWN_ACK = 0x06;
constexpr std::uint8_t DWN_NAK = 0x15;

constexpr std::uint8_t FW_ENQ = 0x05;  // the loader's prompt after a reset
constexpr std::uint8_t FW_ACK = 0x06;
constexpr std::uint8_t FW_NO_START = 0x11;  // the line did not begin with ':'
constexpr std::uint8_t FW_BAD_SUM = 0x12;   // the record's checksum is wrong
constexpr std::uint8_t FW_NAK = 0x15;       // the record's length or digits are wrong
constexpr std::uint8_t FW_SYN = 0x16;       // the host's sync byte
constexpr std::uint8_t FW_BUFFER_FULL = 0x17;
constexpr std::uint8_t FW_FATAL = 0x18;
constexpr const char* FW_IDENT = "ZeTrVa";
constexpr const char* FW_IDENT_VERSION = "1.0";
constexpr long FW_LOADER_RATE = 19200;  // the loader's line rate, fixed
