// The connection as the one seam: a device lost in a read stops every
// operation at once with nothing more printed and leaves the fatal exit to
// the shell, and the firmware progress reads the connection's clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "cmd_codes.h"
#include "commands.h"
#include "conf_rec.h"
#include "device_protocol.h"
#include "download.h"
#include "fake_port.h"
#include "firmware.h"
#include "link.h"
#include "rule_rec.h"
#include "run_program.h"
#include "serial_port.h"
#include "stdout_capture.h"

namespace {

const std::string BANNER = "\r\nZentrovane Version 2.83\r\nZentro> ";
const std::string HEX = ":0400000001020304F2\n:0400040005060708DE\n:00000001FF\n";

// A device that answers reads from a list, one entry per read (then
// nothing), and fails the read numbered fail_read (from 1), or with
// fail_timeouts the setting of every read's time-outs.
struct failing_device {
  std::deque<std::string> replies;
  int reads = 0;
  int fail_read = 0;
  bool fail_timeouts = false;
  int error = 0;
};
failing_device dev;
int port_token;

bool failing_read(serial_device*, void* buf, int size, int* got) {
  *got = 0;
  if (++dev.reads == dev.fail_read) {
    dev.error = EIO;
    return false;
  }
  return next_reply(dev.replies, buf, size, got);
}

const serial_ops failing_ops = capable_port({
    .open = [](const char*, int*) { return reinterpret_cast<serial_device*>(&port_token); },
    .set_timeouts =
        [](serial_device*, const port_timeouts& t) {
          // The open's standing time-outs pass; a read's window is longer.
          if (!dev.fail_timeouts || t.read_constant <= READ_CONSTANT_MS) return true;
          dev.error = EACCES;
          return false;
        },
    .read = failing_read,
    .last_error = [](serial_device*) { return dev.error; },
});

const std::string LOST_READ = "\a\aError: could not read on COM port COM1: Input/output error\n";

struct lost_case {
  const char* what;
  std::deque<std::string> replies;
  int fail_read;
  void (*run)(connection& c);
  std::string output;  // all that is printed, up to the loss and what it leaves to do
};

void connect(connection& c) { connect_device(c, 1, 19200); }

// Connected by hand, as a successful connect leaves it.
void open_connected(connection& c) {
  if (open_port_number(c, 1, 19200) != PORT_OK) ADD_FAILURE() << "open";
  c.connected = true;
}

TEST(DeviceLost, EveryOperationStopsAtTheFailedRead) {
  const lost_case cases[] = {
      {"connect, in the drain", {}, 1, connect, "Connecting at 19200...\n"},
      {"connect, awaiting the banner", {""}, 2, connect, "Connecting at 19200...\n"},
      {"baud change, awaiting the prompt",
       {},
       1,
       [](connection& c) {
         open_connected(c);
         change_baud(c, 9600);
       },
       "Connecting at 9600...\n"},
      {"serial test, awaiting an echo",
       {"\r\nBegin serial test: end with <ctrl>-c\r\n", "@", "A"},
       4,
       [](connection& c) {
         open_connected(c);
         serial_test(c, CMD_SERIALTEST, "2");
       },
       ""},
      {"download, awaiting the third answer",
       {"", "\x06", "\x06"},
       4,
       [](connection& c) {
         open_connected(c);
         const rule_record rules[RULE_MAX] = {};
         download_command(c, conf_default, rules);
       },
       ""},
      {"firmware, awaiting the second record's reply",
       {"", "", "\x05", "", "\x06", "", "\x06", "", "\x06"},
       10,
       [](connection& c) {
         temp_dir dir;
         firmware(c, 1, dir.write("fw.hex", HEX).c_str());
       },
       // In its loader the device has no complete firmware: the operator hears so.
       "\a\nConnected at 19200\n\n\n\r  0s TTC   0s 33.3% " + std::string(19, '=') +
           "\n\a\aError: Firmware update stopped at record 2 of 3 (line 2)!\n"
           "The Zentrovane has no complete firmware: power-cycle it and run the firmware update "
           "again.\n"},
  };
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the firmware's Enter
  for (const lost_case& c : cases) {
    SCOPED_TRACE(c.what);
    dev = failing_device{c.replies, 0, c.fail_read};
    connection conn(failing_ops, [] { return std::int64_t{0}; });
    std::string out = captured([&] { c.run(conn); });
    // The firmware's warning is not what this is about.
    const std::size_t warning_end = out.find("continue...");
    if (warning_end != std::string::npos) out.erase(0, warning_end + 11);
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(dev.reads, c.fail_read) << "no read after the loss";
    ASSERT_TRUE(link_stopped(conn));
    EXPECT_EQ(conn.stop.code, LOSS_READ);
    EXPECT_EQ(conn.stop.system_error, EIO);
    EXPECT_STREQ(conn.stop.message, LOST_READ.c_str());
  }
}

TEST(DeviceLost, TimeOutsThatCannotBeSetLoseItWithCode25) {
  dev = failing_device{{}, 0, 0, true};
  connection conn(failing_ops);
  EXPECT_EQ(captured([&] { connect_device(conn, 1, 19200); }), "Connecting at 19200...\n");
  EXPECT_EQ(dev.reads, 0);
  ASSERT_TRUE(link_stopped(conn));
  EXPECT_EQ(conn.stop.code, LOSS_TIMEOUTS);
  EXPECT_EQ(conn.stop.system_error, EACCES);
  EXPECT_STREQ(conn.stop.message,
               "\a\aError: could not set the comm timeouts for port COM1: Permission denied\n");
}

// The shell settles a lost device after the command: the read's message and
// codes on standard error, the port closed, what the operator loaded kept,
// and a new connect works once the device answers again.
TEST(DeviceLost, TheShellReportsItClosesThePortAndGoesOn) {
  dev = failing_device{};
  dev.fail_read = 1;
  shell_state state(failing_ops);
  state.conf.rec.ssid = 5;
  state.rules.count = 2;
  char command[] = "connect 1 19200";
  testing::internal::CaptureStderr();
  const std::string out =
      captured([&] { EXPECT_EQ(run_command_line(state, command), shell_outcome::failed); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            LOST_READ + "Return code 26, system error code 5\n");
  EXPECT_EQ(out, "Connecting at 19200...\n");
  EXPECT_FALSE(state.link.connected);
  EXPECT_EQ(state.link.device, nullptr);
  EXPECT_FALSE(link_stopped(state.link));
  EXPECT_EQ(state.conf.rec.ssid, 5);
  EXPECT_EQ(state.rules.count, 2);

  dev = failing_device{{"", BANNER}};
  char again[] = "connect 1 19200";
  captured([&] { EXPECT_EQ(run_command_line(state, again), shell_outcome::next_prompt); });
  EXPECT_TRUE(state.link.connected);
}

// A write that fails because the device went away ends its command with the
// command's own messages; the shell then closes the port.
TEST(DeviceLost, AWriteToAGoneDeviceClosesThePortAfterTheCommand) {
  static bool gone_on_write;
  gone_on_write = false;
  static const serial_ops ops = capable_port({
      .open = [](const char*, int*) { return reinterpret_cast<serial_device*>(&port_token); },
      .read = failing_read,
      .write =
          [](serial_device*, const void*, int len, int* sent) {
            *sent = gone_on_write ? 0 : len;
            if (gone_on_write) dev.error = EIO;
            return !gone_on_write;
          },
      .last_error = [](serial_device*) { return dev.error; },
      .gone = [](int code) { return code == EIO; },
  });
  dev = failing_device{{"", BANNER}};
  shell_state state(ops);
  char connect[] = "connect 1 19200";
  captured([&] { run_command_line(state, connect); });
  ASSERT_TRUE(state.link.connected);
  gone_on_write = true;
  char test[] = "serialtest 1";
  const std::string out = captured([&] { run_command_line(state, test); });
  EXPECT_EQ(out,
            "\a\aError: wrote 0 of 11, got error on port COM1: Input/output error\n"
            "\n\a\aError: wrote serialtest command, got error on port COM1\n");
  EXPECT_FALSE(state.link.connected);
  EXPECT_EQ(state.link.device, nullptr);
}

// The progress line counts from the connection's clock: here every reading
// is 7 seconds after the one before.
TEST(FirmwareClock, ProgressReadsTheConnectionsClock) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  dev = failing_device{{"", "", "\x05", "", "\x06", "", "\x06", "", "\x06", "\x06", "\x06"}};
  static std::int64_t now;
  now = 1'000;
  connection conn(failing_ops, [] { return now += 7; });
  temp_dir dir;
  const std::string path = dir.write("fw.hex", HEX);
  int r = -99;
  const std::string out = captured([&] { r = firmware(conn, 1, path.c_str()); });
  EXPECT_EQ(r, FW_OK);
  EXPECT_NE(out.find("\r  7s TTC  14s 33.3% "), std::string::npos) << out;
  EXPECT_NE(out.find("\r 21s TTC   0s 100.0%" + std::string(59, '=') + "\nDisconnected\n"),
            std::string::npos)
      << out;
}

}  // namespace
