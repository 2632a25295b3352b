// A write that fails at each step of connect, baud change and serial test:
// each step has its own message, and every one of them leaves the connection
// closed. The device is a stand-in back-end that replays replies and fails
// the write after a given number of good ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "fake_port.h"
#include "link.h"
#include "serial_port.h"

namespace {

// Holds the device's state as a global because the lambdas in scripted_ops capture nothing and can
// reach it only that way. Each test resets it whole before it connects.
struct scripted_device {
  int good_writes = -1;             // writes that succeed before one fails; -1: all do
  int good_opens = -1;              // the same for opens
  std::deque<std::string> replies;  // one per read; then echoes of the last byte written
  // Every byte written since the last reset, in order. Once replies run out, each read echoes its
  // last byte.
  std::string written;
  // Set by a successful open and cleared by close, so a test can check that a failure left the
  // port closed.
  bool open = false;
};

scripted_device device;
int device_token;
// The scripted ops never dereference this handle; it only has to be a non-null pointer, here to
// device_token.
serial_device* const handle = reinterpret_cast<serial_device*>(&device_token);

const serial_ops scripted_ops = capable_port({
    .open = [](const char*, int* error) -> serial_device* {
      // At 0 the open fails with EPIPE. A count of -1 is never decremented, so it lets every open
      // through.
      if (device.good_opens == 0) {
        *error = EPIPE;
        return nullptr;
      }
      if (device.good_opens > 0) --device.good_opens;
      device.open = true;
      return handle;
    },
    .read =
        [](serial_device*, void* buf, int size, int* got) {
          std::string reply;
          // An empty string in replies makes that read return zero bytes, as the first read after
          // connect_then_allow's reset does.
          if (!device.replies.empty()) {
            reply = device.replies.front();
            device.replies.pop_front();
          } else if (!device.written.empty()) {
            reply = device.written.substr(device.written.size() - 1);
          }
          *got = std::min(size, static_cast<int>(reply.size()));
          std::memcpy(buf, reply.data(), static_cast<std::size_t>(*got));
          return true;
        },
    .write =
        [](serial_device*, const void* buf, int len, int* sent) {
          // A failed write sends nothing, which the messages show as "wrote 0 of N". For example,
          // good_writes 2 passes two writes and fails the third.
          if (device.good_writes == 0) {
            *sent = 0;
            return false;
          }
          if (device.good_writes > 0) --device.good_writes;
          device.written.append(static_cast<const char*>(buf), static_cast<std::size_t>(len));
          *sent = len;
          return true;
        },
    .close = [](serial_device*) { device.open = false; },
    .last_error = [](serial_device*) { return EPIPE; },
});

// The connect's second read gets banner; a serial test's first read gets echo_banner.
const std::string banner = "\r\nZentrovane Version 2.83\r\nZentro> ";
const std::string echo_banner = "\r\nBegin serial test: end with <ctrl>-c\r\n";

class link_failure_test : public ::testing::Test {
 protected:
  void TearDown() override { close_connection(conn); }
  // Connects with good writes only, then lets `more` writes pass.
  void connect_then_allow(int more, int more_opens = -1) {
    // Resetting here keeps one case's counts out of the next. The limits are set only after
    // connect_device, so the connect itself always succeeds, and its printed output is captured
    // and thrown away.
    device = scripted_device{};
    device.replies = {"", banner};
    testing::internal::CaptureStdout();
    ASSERT_EQ(connect_device(conn, 1, 19200), 0);
    testing::internal::GetCapturedStdout();
    device.good_writes = more;
    device.good_opens = more_opens;
  }

  connection conn{scripted_ops};
};

TEST_F(link_failure_test, a_failed_handshake_write_fails_the_connect_with_3) {
  device = scripted_device{};
  // The first write of the connect, 10 bytes, fails, and connect_device returns 3.
  device.good_writes = 0;
  device.replies = {""};
  testing::internal::CaptureStdout();
  EXPECT_EQ(connect_device(conn, 1, 19200), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Connecting at 19200...\n"
            "\a\aError: wrote 0 of 10, got error on port COM1: Broken pipe\n"
            "\n\a\aError: wrote interrupt character and version command, got error on port COM1\n");
  EXPECT_EQ(conn.connected, 0);
  EXPECT_FALSE(device.open);
}

TEST_F(link_failure_test, failed_steps_of_a_baud_change) {
  struct step_case {
    int good_writes;
    int good_opens;
    std::string output;
  };
  // Write 0 is the Host Baud command; write 1 is the CR sent after the port is opened again at
  // 9600. The third case passes the command and fails that reopen.
  const step_case cases[] = {
      {0, -1,
       "\a\aError: wrote 0 of 10, got error on port COM1: Broken pipe\n"
       "\a\aError: wrote Host Baud command, got error on port COM1\n"},
      {1, -1,
       "Connecting at 9600...\n"
       "\a\aError: wrote 0 of 1, got error on port COM1: Broken pipe\n"
       "\a\aError: wrote CR character, got error on port COM1\n"},
      // The port is gone when it is opened again at the new rate.
      {1, 0,
       "Connecting at 9600...\n"
       "\a\aError: cannot open COM port COM1: Broken pipe\n"
       "\a\aError: could not open COM port COM1\n"},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.good_writes);
    connect_then_allow(c.good_writes, c.good_opens);
    testing::internal::CaptureStdout();
    change_baud(conn, 9600);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(conn.connected, 0);
    EXPECT_FALSE(device.open);
  }
}

TEST_F(link_failure_test, failed_writes_in_a_serial_test) {
  struct step_case {
    int good_writes;
    std::string output;
  };
  // 0 fails the 11-byte serialtest command. 1+63+5 passes the command and 68 single characters,
  // failing within count 2 after one dot. 1+126 passes all 126 characters, so the termination
  // command is the one that fails.
  const step_case cases[] = {
      {0,
       "\a\aError: wrote 0 of 11, got error on port COM1: Broken pipe\n"
       "\n\a\aError: wrote serialtest command, got error on port COM1\n"},
      {1 + 63 + 5,
       ".\a\aError: wrote 0 of 1, got error on port COM1: Broken pipe\n"
       "\n\a\aError: wrote serialtest count 2 value 0x45, got error on port COM1\n"},
      {1 + 126,
       "..\nSerial test passed: wrote 126 characters\n"
       "\a\aError: wrote 0 of 1, got error on port COM1: Broken pipe\n"
       "\n\a\aError: wrote serialtest termination command, got error on port COM1\n"},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.good_writes);
    connect_then_allow(c.good_writes);
    // Set after the connect so the serial test's first read gets its banner and every later read
    // gets an echo.
    device.replies = {echo_banner};
    testing::internal::CaptureStdout();
    serial_test(conn, 44, "2");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(conn.connected, 0);
    EXPECT_FALSE(device.open);
  }
}

TEST_F(link_failure_test, a_command_code_other_than_serialtest_is_refused) {
  connect_then_allow(-1);
  testing::internal::CaptureStdout();
  serial_test(conn, 30, "2");
  // Code 30 is refused before anything is written, so the connection stays up.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a\aError: Invalid command 30\n");
  EXPECT_EQ(conn.connected, 1);
}

}  // namespace
