// The loop-back test: the device echoes every character it is sent.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd_codes.h"
#include "device_protocol.h"
#include "link.h"
#include "memmem_compat.h"
#include "serial_port.h"

namespace {

constexpr unsigned char FIRST_CHAR = 0x40;  // '@'
constexpr unsigned char LAST_CHAR = 0x7E;   // '~'
// '@' through '~' is 63 characters, one pass of echo_all.
constexpr long CHARS_PER_ITERATION = LAST_CHAR - FIRST_CHAR + 1;

bool start_echo_mode(connection& c) {
  static const char command[] = "serialtest\n";
  // sizeof minus one leaves the string's terminating NUL unsent.
  if (write_port(c, c.port_name, command, sizeof command - 1) <= 0) {
    if (link_interrupted(c)) return false;
    std::printf("\n\a\aError: wrote serialtest command, got error on port %s\n", c.port_name);
    return false;
  }
  unsigned char answer[1024];
  // A single read of up to 1024 bytes in ECHO_REPLY_MS; the banner may sit anywhere in it, after
  // other output.
  const int n = read_port(c, c.port_name, answer, sizeof answer, ECHO_REPLY_MS);
  // A stopped read returns -1, so this must come before n is used as a length.
  if (link_stopped(c)) return false;
  if (memmem(answer, static_cast<std::size_t>(n), DEV_SERIAL_TEST_BANNER,
             std::strlen(DEV_SERIAL_TEST_BANNER)) == nullptr) {
    std::printf("\n\a\aError: did not receive the serialtest response!\n");
    hexdump(stdout, 1, "Got", answer, n, 10);
    return false;
  }
  return true;
}

// Strictly one character in flight: each byte's echo must come back, and match, before the next is
// sent; a dot is printed per full pass.
bool echo_all(connection& c, long count) {
  for (long i = 1; i <= count; ++i) {
    for (unsigned ch = FIRST_CHAR; ch <= LAST_CHAR; ++ch) {
      const unsigned char out = static_cast<unsigned char>(ch);
      if (write_port(c, c.port_name, &out, 1) <= 0) {
        if (link_interrupted(c)) return false;
        std::printf("\n\a\aError: wrote serialtest count %ld value 0x%02x, got error on port %s\n",
                    i, ch, c.port_name);
        return false;
      }
      unsigned char in = 0;
      const int n = read_port(c, c.port_name, &in, 1, ECHO_REPLY_MS);
      if (link_stopped(c)) return false;
      // A read that ends its window with no byte returns 0 and lands here.
      if (n != 1) {
        std::printf("\n\a\aError: did not receive the serialtest response on port %s!\n",
                    c.port_name);
        return false;
      }
      if (in != out) {
        std::printf("\n\a\aError: serialtest mismatch character 0x%02x, got 0x%02x\n", ch,
                    static_cast<unsigned>(in));
        return false;
      }
    }
    std::printf(".");
  }
  return true;
}

}  // namespace

bool serial_test(connection& c, int code, const char* text) {
  if (code != CMD_SERIALTEST) {
    std::printf("\a\aError: Invalid command %d\n", code);
    return false;
  }
  // The leading decimal number, 0 when there is none; huge values saturate.
  const long count = std::strtol(text, nullptr, 10);
  if (count < 1) {
    std::printf("\a\aError: Invalid iteration count: %ld\n", count);
    return false;
  }
  // On a failure that did not stop the link, the connection is closed.
  if (!start_echo_mode(c) || !echo_all(c, count)) {
    if (link_stopped(c)) return false;
    close_connection(c);  // the device stays in echo mode until the next connect
    return false;
  }
  // count passes of 63 characters, so a count of 2 reports 126.
  std::printf("\nSerial test passed: wrote %ld characters\n", count * CHARS_PER_ITERATION);
  // The one byte written after a pass; if it cannot be sent the connection is closed, as after a
  // failed exchange.
  if (write_port(c, c.port_name, &DEV_INTERRUPT, 1) <= 0) {
    if (link_interrupted(c)) return false;
    std::printf("\n\a\aError: wrote serialtest termination command, got error on port %s\n",
                c.port_name);
    close_connection(c);
    return false;
  }
  return true;
}
