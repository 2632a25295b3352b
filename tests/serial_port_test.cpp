// The port operations on a real pseudo-terminal, and their set-up checks
// against a stand-in back-end that reports what a test asks of it.
#include "serial_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "baud_table.h"
#include "commands.h"
#include "conf_rec.h"
#include "posix_rate.h"
#include "pty_pair.h"
#include "serial_platform.h"

namespace {

using clock_type = std::chrono::steady_clock;

long elapsed_ms(clock_type::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

class port_test : public ::testing::Test {
 protected:
  void TearDown() override { close_port(conn); }
  pty_pair pty;
  connection conn;
};

TEST_F(port_test, bytes_cross_both_ways_and_received_nul_bytes_are_dropped) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 19200), 0);
  const std::string command("\x03\nversion\n", 10);
  EXPECT_EQ(write_port(conn, "COM1", command.data(), 10), 10);
  EXPECT_EQ(pty.receive(10), command);

  pty.send(std::string("Zen\0tro\xff", 8));
  unsigned char buf[16] = {};
  EXPECT_EQ(read_port(conn, "COM1", buf, 7, 100), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), "Zentro\xff");
}

// A read waits for its whole count or its window: timeout + 10 + size x
// (10000 / baud) milliseconds.
TEST_F(port_test, a_short_read_lasts_its_whole_window) {
  struct window_case {
    long baud;
    int size;
    int timeout;
    long window_ms;
  };
  const window_case cases[] = {{19200, 40, 100, 110}, {4800, 40, 100, 190}, {9600, 1, 50, 61}};
  for (const window_case& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_EQ(open_port(conn, pty.path().c_str(), c.baud), 0);
    pty.send("ab");
    unsigned char buf[64];
    const auto start = clock_type::now();
    EXPECT_EQ(read_port(conn, "COM1", buf, c.size, c.timeout), c.size < 2 ? c.size : 2);
    if (c.size > 2) {
      const long took = elapsed_ms(start);
      EXPECT_GE(took, c.window_ms);
      EXPECT_LT(took, c.window_ms + 100);  // room for a loaded machine
    }
    close_port(conn);
    pty.receive();
  }
}

TEST_F(port_test, a_read_returns_as_soon_as_its_count_has_arrived) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 19200), 0);
  pty.send("0123456789");
  unsigned char buf[10];
  const auto start = clock_type::now();
  EXPECT_EQ(read_port(conn, "COM1", buf, 10, 2000), 10);
  EXPECT_LT(elapsed_ms(start), 100);
}

// Where termios2 is missing (qemu-user) the rates without a B constant are
// refused, and say why.
TEST_F(port_test, every_table_rate_is_set_and_read_back) {
  const bool termios2 = posix_has_termios2(pty.master());
  for (const baud_entry* e = baud_table; e->baud != 0; ++e) {
    SCOPED_TRACE(e->baud);
    const bool b_constant = e->baud != 14400 && e->baud != 56000;
    if (termios2 || b_constant) {
      ASSERT_EQ(open_port(conn, pty.path().c_str(), e->baud), 0);
      EXPECT_EQ(posix_read_rate(pty.master()), static_cast<long>(e->baud));
      close_port(conn);
      continue;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_port(conn, pty.path().c_str(), e->baud), PORT_SETUP_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\a\aError: could not set the comm state for port " + pty.path() +
                  ": this rate needs termios2, which this system lacks\n");
  }
}

// The older termios that stands in for termios2 where a system lacks it:
// each rate it names is set and read back through both interfaces, and one
// it does not name is refused and leaves the rate as it was.
TEST_F(port_test, the_older_termios_sets_and_reads_the_rates_it_names) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 9600), 0);
  const int fd = pty.master();
  for (long baud : {300L, 4800L, 57600L, 115200L, 230400L}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(posix_set_rate_termios(fd, baud));
    EXPECT_EQ(posix_read_rate_termios(fd), baud);
    EXPECT_EQ(posix_read_rate(fd), baud);
  }
  for (long baud : {14400L, 56000L, 12345L}) {
    SCOPED_TRACE(baud);
    errno = 0;
    EXPECT_FALSE(posix_set_rate_termios(fd, baud));
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(posix_read_rate_termios(fd), 230400);
  }
  close_port(conn);
}

TEST_F(port_test, a_rate_outside_the_table_is_refused_and_the_port_closed) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_port(conn, pty.path().c_str(), 12345), -3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a\aError: Invalid baud rate 12345\n");
  // Closed: a fresh open of the same port succeeds.
  EXPECT_EQ(open_port(conn, pty.path().c_str(), 9600), 0);
}

TEST_F(port_test, com_names_map_to_the_environment_or_to_ttyS) {
  setenv("ZENTROVANE_COM7", pty.path().c_str(), 1);
  EXPECT_EQ(open_port(conn, "COM7", 9600), 0);
  EXPECT_EQ(write_port(conn, "COM7", "x", 1), 1);
  EXPECT_EQ(pty.receive(1), "x");
  close_port(conn);
  unsetenv("ZENTROVANE_COM7");

  testing::internal::CaptureStdout();
  EXPECT_EQ(open_port(conn, "COM99", 9600), -2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\a\aError: cannot open COM port COM99: No such file or directory\n");
}

TEST_F(port_test, a_port_in_use_cannot_be_opened_again) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 9600), 0);
  int refusal = 0;
  serial_device* second = conn.ops->open(pty.path().c_str(), &refusal);
  EXPECT_EQ(second, nullptr);
  char text[100];
  conn.ops->error_text(refusal, text, sizeof text);
  EXPECT_STREQ(text, "Device or resource busy");
  // The refusal is the failed open's, not a failure of the port that is open.
  EXPECT_EQ(conn.ops->last_error(conn.device), 0);
  conn.ops->close(second);
  close_port(conn);
  // Released on close.
  int unused = 0;
  serial_device* again = conn.ops->open(pty.path().c_str(), &unused);
  EXPECT_NE(again, nullptr);
  conn.ops->close(again);
}

TEST_F(port_test, write_argument_checks_send_nothing) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 9600), 0);
  struct arg_case {
    const char* port;
    const void* buf;
    int len;
    int result;
    const char* message;
  };
  const arg_case cases[] = {
      {nullptr, "x", 1, -1, "write_port: Error: invalid param file port\n"},
      {"COM1", nullptr, 1, -2, "write_port: Error: invalid param buf ptr\n"},
      {"COM1", "x", 0, -1, "write_port: Error: invalid param len: 0\n"},
      {"COM1", "x", -4, -1, "write_port: Error: invalid param len: -4\n"},
  };
  for (const arg_case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_port(conn, c.port, c.buf, c.len), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
  EXPECT_EQ(pty.receive(), "");
}

// The device stops reading: the write ends on its time-out part-way, and that
// is reported with the count that really left.
TEST_F(port_test, a_write_cut_short_by_its_time_out_fails_with_the_real_count) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 57600), 0);
  const std::vector<char> big(1 << 20, 'u');
  testing::internal::CaptureStdout();
  const auto start = clock_type::now();
  EXPECT_EQ(write_port(conn, "COM1", big.data(), static_cast<int>(big.size())), -3);
  EXPECT_LT(elapsed_ms(start), 1000);
  const std::string out = testing::internal::GetCapturedStdout();
  int sent = -1, len = -1;
  char tail[128] = {};
  ASSERT_EQ(std::sscanf(out.c_str(), "\a\aError: wrote %d of %d, got error on port COM1: %127[^\n]",
                        &sent, &len, tail),
            3)
      << out;
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, len);
  EXPECT_EQ(len, 1 << 20);
  EXPECT_STREQ(tail, "Connection timed out");
}

// Purging drops what came in unread, but what was written has left and must
// still reach the device (a pty would lose it to an output flush).
TEST_F(port_test, purge_drops_unread_input_and_keeps_what_was_sent) {
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 19200), 0);
  pty.send("stale");
  usleep(20000);
  EXPECT_EQ(write_port(conn, "COM1", "host 9600\n", 10), 10);
  purge_port(conn);
  unsigned char buf[8];
  EXPECT_EQ(read_port(conn, "COM1", buf, 8, 30), 0);
  EXPECT_EQ(pty.receive(10), "host 9600\n");
}

// A hang-up during a read loses the device: the read stops at once and the
// shell's settling reports it and closes the port.
TEST(port_lost_test, a_hang_up_during_a_read_loses_the_device) {
  pty_pair pty;
  connection conn;
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 19200), 0);
  pty.hang_up();
  unsigned char buf[4];
  EXPECT_EQ(read_port(conn, "COM4", buf, 4, 1000), PORT_STOPPED);
  EXPECT_EQ(conn.stop.why, stop_reason::lost);
  EXPECT_EQ(read_port(conn, "COM4", buf, 4, 1000), PORT_STOPPED);  // no second read
  testing::internal::CaptureStderr();
  settle_link(conn, "serialtest");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\a\aError: could not read on COM port COM4: Input/output error\n"
            "Return code 26, system error code 5\n");
  EXPECT_EQ(conn.device, nullptr);
  EXPECT_FALSE(link_stopped(conn));
}

// A write to a device gone away (a closed pty master answers EIO, a pulled
// adapter ENODEV or EIO) fails with its message and marks the device lost,
// so the shell closes the port behind the command.
TEST(port_lost_test, a_write_to_a_device_gone_marks_it_lost) {
  pty_pair pty;
  connection conn;
  ASSERT_EQ(open_port(conn, pty.path().c_str(), 19200), 0);
  pty.hang_up();
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_port(conn, "COM4", "version\n", 8), PORT_WRITE_FAILED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\a\aError: wrote 0 of 8, got error on port COM4: Input/output error\n");
  EXPECT_TRUE(conn.write_lost);
  for (const int code : {EIO, ENODEV, ENXIO}) EXPECT_TRUE(conn.ops->gone(code)) << code;
  EXPECT_FALSE(conn.ops->gone(ETIMEDOUT));  // a device that stopped reading is still there
  settle_link(conn, "download");
  EXPECT_EQ(conn.device, nullptr);
  EXPECT_FALSE(conn.write_lost);
}

}  // namespace
