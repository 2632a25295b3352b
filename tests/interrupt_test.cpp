// Ctrl-C and the requests to end, through a connection whose stop source and
// device are the test's own: each command on the link stops where it waits,
// closes the port and says what was cancelled; the firmware transfer asks for
// a second Ctrl-C before it leaves the device without firmware.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "fake_port.h"
#include "firmware.h"
#include "link.h"
#include "run_program.h"
#include "serial_port.h"
#include "stdout_capture.h"

namespace {

const std::string BANNER = "\r\nZentrovane Version 2.83\r\nZentro> ";
const std::string HEX = ":0400000001020304F2\n:0400040005060708DE\n:00000001FF\n";

// The operator's keys and the system's signals, as a test plays them.
bool ctrl_c = false;
int ending = 0;
const stop_source test_stops = {
    [] { return ctrl_c || ending != 0; },
    [] {
      const bool came = ctrl_c;
      ctrl_c = false;
      return came;
    },
    [] { return ending; },
};

// A device that answers reads from a list, one entry per read (then
// nothing); the reads numbered in interrupt_at (from 1) are broken into by
// a Ctrl-C (or by the request to end, with end_signal) and take no entry.
struct keyed_device {
  std::deque<std::string> replies;
  std::vector<int> interrupt_at;
  int end_signal = 0;
  int reads = 0;
  int closes = 0;
  int error = 0;
};
keyed_device dev;
int port_token;

keyed_device device_with(std::deque<std::string> replies, std::vector<int> interrupt_at = {},
                         int end_signal = 0) {
  keyed_device d;
  d.replies = std::move(replies);
  d.interrupt_at = std::move(interrupt_at);
  d.end_signal = end_signal;
  return d;
}

bool keyed_read(serial_device*, void* buf, int size, int* got) {
  *got = 0;
  ++dev.reads;
  for (int n : dev.interrupt_at)
    if (n == dev.reads) {
      if (dev.end_signal != 0)
        ending = dev.end_signal;
      else
        ctrl_c = true;
      dev.error = EINTR;
      return false;
    }
  return next_reply(dev.replies, buf, size, got);
}

const serial_ops keyed_ops = capable_port({
    .open = [](const char*, int*) { return reinterpret_cast<serial_device*>(&port_token); },
    .read = keyed_read,
    .close =
        [](serial_device* d) {
          if (d != nullptr) ++dev.closes;
        },
    .last_error = [](serial_device*) { return dev.error; },
});

void reset_keys() {
  ctrl_c = false;
  ending = 0;
}

std::string run(shell_state& state, const std::string& line) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", line.c_str());
  return captured([&] { run_command_line(state, buf); });
}

}  // namespace

// Each command on the link: Ctrl-C while it waits cancels it, the port is
// closed, one line says so, and nothing more is read.
TEST(Interrupts, CtrlCCancelsEachCommandOnTheLink) {
  const struct {
    const char* command;
    std::deque<std::string> replies;  // after a good connect's two reads
    int interrupt_at;                 // counted after those two reads
    const char* output;               // up to the cancel line
  } cases[] = {
      {"baud 9600", {}, 1, "Connecting at 9600...\n"},
      {"serialtest 2", {"\r\nBegin serial test: end with <ctrl>-c\r\n", "@"}, 3, ""},
      {"download", {}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    reset_keys();
    dev = device_with({"", BANNER});
    shell_state state(keyed_ops, test_stops);
    state.conf.processed = state.rules.processed = true;
    run(state, "connect 1 19200");
    ASSERT_TRUE(state.link.connected);
    for (const std::string& r : c.replies) dev.replies.push_back(r);
    dev.interrupt_at = {2 + c.interrupt_at};
    const std::string out = run(state, c.command);
    const std::string name = std::string(c.command).substr(0, std::string(c.command).find(' '));
    EXPECT_EQ(out, std::string(c.output) + "\n\a\aInterrupted: " + name +
                       " cancelled, port COM1 closed\n");
    EXPECT_FALSE(state.link.connected);
    EXPECT_EQ(state.link.device, nullptr);
    EXPECT_GE(dev.closes, 1);
    EXPECT_EQ(dev.reads, 2 + c.interrupt_at);
    EXPECT_FALSE(ctrl_c);  // taken
  }

  // The connect itself, while it waits for the banner.
  reset_keys();
  dev = device_with({""}, {2});
  shell_state state(keyed_ops, test_stops);
  EXPECT_EQ(run(state, "connect 1 19200"),
            "Connecting at 19200...\n\n\a\aInterrupted: connect cancelled, port COM1 closed\n");
  EXPECT_EQ(state.link.device, nullptr);
  // The port is free for the next connect.
  dev = device_with({"", BANNER});
  run(state, "connect 1 19200");
  EXPECT_TRUE(state.link.connected);
}

// A Ctrl-C that came while nothing waited on the link (the operator pressed
// it during a command that does not use the device) stops the next wait.
TEST(Interrupts, APendingCtrlCStopsTheNextWaitBeforeItStarts) {
  reset_keys();
  dev = device_with({"", BANNER});
  connection conn(keyed_ops, calendar_seconds, test_stops);
  ctrl_c = true;
  EXPECT_EQ(captured([&] { connect_device(conn, 1, 19200); }), "Connecting at 19200...\n");
  EXPECT_EQ(dev.reads, 0);
  EXPECT_TRUE(link_interrupted(conn));
}

namespace {

// The firmware update's reads: the drain, the reset's echo, the prompt and
// the sync and identifier replies (two reads each), then one per record.
std::deque<std::string> loader_replies() {
  return {"", "", "\x05", "", "\x06", "", "\x06", "", "\x06", "\x06", "\x06"};
}
constexpr int FIRST_RECORD_READ = 9;

struct update_outcome {
  int result;
  std::string out;
};

update_outcome update(connection& conn) {
  temp_dir dir;
  const std::string path = dir.write("fw.hex", HEX);
  EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // the operator's Enter
  int r = -99;
  const std::string out = captured([&] { r = firmware(conn, 1, path.c_str()); });
  return {r, out};
}

const std::string WARNING =
    "\n\a\aWarning: stopping now leaves the Zentrovane without complete firmware!\n"
    "The update goes on; press Ctrl-C again within 5 seconds to stop it anyway.\n";

std::string stopped(const std::string& where) {
  return "\n\a\aError: Firmware update stopped " + where +
         "!\nThe Zentrovane has no complete firmware: power-cycle it and run the firmware update "
         "again.\nDisconnected\n";
}

std::int64_t clock_now;

}  // namespace

// During the transfer a first Ctrl-C only warns and the reply is waited for
// again; a second within 5 seconds stops, naming the record; one after that
// time warns again.
TEST(Interrupts, FirmwareTransferNeedsASecondCtrlC) {
  const struct {
    const char* what;
    std::vector<int> interrupt_at;
    int seconds_per_look;
    int end_signal;
    int result;
    std::string tail;
    int warnings;
  } cases[] = {
      {"one Ctrl-C", {FIRST_RECORD_READ + 1}, 0, 0, FW_OK, "100.0%", 1},
      {"two within 5 s",
       {FIRST_RECORD_READ + 1, FIRST_RECORD_READ + 2},
       1,
       0,
       FW_INTERRUPTED,
       stopped("at record 2 of 3 (line 2)"),
       1},
      {"two 7 s apart", {FIRST_RECORD_READ + 1, FIRST_RECORD_READ + 2}, 7, 0, FW_OK, "100.0%", 2},
      {"a request to end",
       {FIRST_RECORD_READ + 1},
       0,
       15,
       FW_INTERRUPTED,
       stopped("at record 2 of 3 (line 2)"),
       0},
      {"Ctrl-C in the loader's start",
       {3},
       0,
       0,
       FW_INTERRUPTED,
       stopped("before the first record"),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_keys();
    dev = device_with(loader_replies(), c.interrupt_at, c.end_signal);
    clock_now = 1000;
    static int step;
    step = c.seconds_per_look;
    connection conn(
        keyed_ops, [] { return clock_now += step; }, test_stops);
    const update_outcome u = update(conn);
    EXPECT_EQ(u.result, c.result) << u.out;
    EXPECT_NE(u.out.find(c.tail), std::string::npos) << u.out;
    std::size_t warnings = 0;
    for (std::size_t at = u.out.find(WARNING); at != std::string::npos;
         at = u.out.find(WARNING, at + 1))
      ++warnings;
    EXPECT_EQ(warnings, static_cast<std::size_t>(c.warnings)) << u.out;
    EXPECT_FALSE(link_stopped(conn));
    EXPECT_EQ(conn.device, nullptr);
    EXPECT_EQ(dev.closes, 2);  // the first open, and the one after the reset
  }
}

// Before the device is reset nothing is lost: a Ctrl-C cancels the update as
// it cancels any command.
TEST(Interrupts, FirmwareBeforeTheResetIsCancelledLikeAnyCommand) {
  reset_keys();
  dev = device_with(loader_replies(), {1});
  temp_dir dir;
  const std::string path = dir.write("fw.hex", HEX);
  ASSERT_NE(std::freopen(dir.write("answers", "y\n").c_str(), "r", stdin), nullptr);
  shell_state state(keyed_ops, test_stops);
  const std::string out = run(state, "firmware 1 " + path);
  EXPECT_NE(out.find("Do you want to continue (n or y)? [n]: "
                     "\n\a\aInterrupted: firmware cancelled, port COM1 closed\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("reset"), std::string::npos);
  EXPECT_EQ(state.link.device, nullptr);
}
