// Port set-up against a stand-in back-end: each missing capability or failing
// system call gives its message and code, and leaves the port closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "serial_platform.h"
#include "serial_port.h"

namespace {

// Supplies the values the serial_ops below report and records what they were given; each flag set
// to false makes that one call fail with EACCES.
struct stand_in {
  // The default capability masks let every check in set_comm_prop pass; the failure cases below
  // change one mask at a time.
  port_caps caps = {0x7F, 0x000F, 0x0705, 0x00C3, 0};
  bool open_ok = true, caps_ok = true, get_line_ok = true, set_line_ok = true, timeouts_ok = true;
  int error = 0;
  int opens = 0, closes = 0;
  line_settings applied = {};
  port_timeouts timeouts = {};
};

// Shared by every lambda in fake_ops, which cannot capture; SetUp resets it before each test.
stand_in fake;
// The handle passed back to set-up code; the lambdas ignore it and work on fake directly.
serial_device* const fake_device = reinterpret_cast<serial_device*>(&fake);

// Records EACCES when ok is false, so the error text becomes strerror's "Permission denied".
bool result(bool ok) {
  if (!ok) fake.error = EACCES;
  return ok;
}

const serial_ops fake_ops = {
    [](const char*, int* error) -> serial_device* {
      ++fake.opens;
      if (result(fake.open_ok)) return fake_device;
      *error = fake.error;
      return nullptr;
    },
    [](serial_device* dev, const char* name, int* error) {
      // Reopening closes the current handle and then opens again, so closes counts it.
      fake_ops.close(dev);
      return fake_ops.open(name, error);
    },
    [](serial_device*, port_caps* caps) {
      *caps = fake.caps;
      return result(fake.caps_ok);
    },
    [](serial_device*, line_settings* line) {
      *line = {1200, 7, 2, true, true, false};
      return result(fake.get_line_ok);
    },
    [](serial_device*, const line_settings& line) {
      fake.applied = line;
      return result(fake.set_line_ok);
    },
    [](serial_device*, const port_timeouts& t) {
      fake.timeouts = t;
      return result(fake.timeouts_ok);
    },
    [](serial_device*) { return true; },
    [](serial_device*, void*, int, int* got) {
      *got = 0;
      return true;
    },
    [](serial_device*, const void*, int len, int* sent) {
      *sent = len;
      return true;
    },
    [](serial_device* dev) {
      // Only a real handle is counted, so closing a connection that holds none leaves closes
      // unchanged.
      if (dev != nullptr) ++fake.closes;
    },
    [](serial_device*, port_facts* facts) { *facts = {}; },
    [](serial_device*) { return fake.error; },
    [](int code, char* buf, std::size_t size) { std::snprintf(buf, size, "%s", strerror(code)); },
    [](unsigned) {},
    [](int) { return false; },
    [](serial_device*, int) -> long { return -1; },
};

class port_setup_test : public ::testing::Test {
 protected:
  void SetUp() override { fake = stand_in{}; }
  // Closes whatever a test left open so the next test starts with a closed connection.
  void TearDown() override { close_port(conn); }

  connection conn{fake_ops};
};

// A successful open prints nothing, applies 8 data bits, 1 stop bit, no parity, no flow control
// and NUL stripping, and sets the listed time-outs.
TEST_F(port_setup_test, a_capable_port_is_set_raw_8n1_with_the_time_outs) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_port(conn, "COM2", 4800), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fake.applied.baud, 4800);
  EXPECT_EQ(fake.applied.data_bits, 8);
  EXPECT_EQ(fake.applied.stop_bits, 1);
  EXPECT_FALSE(fake.applied.parity);
  EXPECT_FALSE(fake.applied.flow_control);
  EXPECT_TRUE(fake.applied.strip_nul);
  EXPECT_EQ(fake.timeouts.read_interval, 0u);
  EXPECT_EQ(fake.timeouts.read_multiplier, 2u);
  EXPECT_EQ(fake.timeouts.read_constant, 1u);
  EXPECT_EQ(fake.timeouts.write_multiplier, 4u);
  EXPECT_EQ(fake.timeouts.write_constant, 10u);

  // A read sets its own window and keeps it in force.
  unsigned char buf[4];
  // Asking for a 250 ms read leaves the applied read constant at 260 with multiplier 2, while the
  // write values stay those of the open.
  read_port(conn, "COM2", buf, 4, 250);
  EXPECT_EQ(fake.timeouts.read_multiplier, 2u);
  EXPECT_EQ(fake.timeouts.read_constant, 260u);
  EXPECT_EQ(fake.timeouts.write_multiplier, 4u);
  // The connection's standing time-outs are the open's, whatever reads did.
  EXPECT_EQ(conn.timeouts.read_multiplier, 2u);
  EXPECT_EQ(conn.timeouts.read_constant, 1u);
}

// Every case fails after the device was opened, so open_port returns -3, prints the set_comm_prop
// message and closes the port exactly once.
TEST_F(port_setup_test, each_failure_has_its_message_and_code_and_closes_the_port) {
  struct failure_case {
    void (*arrange)();
    int result;  // of set_comm_prop; open_port gives -3 for all of these
    const char* message;
  };
  const failure_case cases[] = {
      {[] { fake.caps.settable_params = 0x0B; }, -7,
       "\a\aError: required comm properties for port COM2 not settable: Settable Params "
       "0x0000000b\n"},
      {[] { fake.caps.settable_data = 0x0007; }, -9,
       "\a\aError: 8 data bits comm properties for port COM2 not settable: Settable Data 0x0007\n"},
      {[] { fake.caps.settable_stop_parity = 0x0001; }, -10,
       "\a\aError: 1 stop bit, no parity comm properties for port COM2 not settable: Settable "
       "Stop & Parity 0x0001\n"},
      {[] { fake.caps.settable_stop_parity = 0x0100; }, -10,
       "\a\aError: 1 stop bit, no parity comm properties for port COM2 not settable: Settable "
       "Stop & Parity 0x0100\n"},
      {[] { fake.caps.prov_capabilities = 0x40; }, -11,
       "\a\aError: timeouts comm properties for port COM2 not settable: Settable Prov Cap "
       "0x00000040\n"},
      {[] { fake.caps_ok = false; }, -4,
       "\a\aError: could not get comm properties for port COM2: Permission denied\n"},
      {[] { fake.get_line_ok = false; }, -12,
       "\a\aError: could not get the comm state for port COM2: Permission denied\n"},
      {[] { fake.set_line_ok = false; }, -13,
       "\a\aError: could not set the comm state for port COM2: Permission denied\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.message);
    // Resetting fake before each case keeps only one capability or call failing at a time.
    fake = stand_in{};
    c.arrange();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_port(conn, "COM2", 19200), -3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(fake.closes, 1);
  }
}

// A failed open returns -2 and has no device to close; a failed time-out call returns its own -14
// rather than -3, and the port is still closed once.
TEST_F(port_setup_test, open_and_time_out_failures) {
  fake.open_ok = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_port(conn, "COM5", 9600), -2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\a\aError: cannot open COM port COM5: Permission denied\n");
  EXPECT_EQ(fake.closes, 0);

  fake = stand_in{};
  fake.timeouts_ok = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_port(conn, "COM5", 9600), -14);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\a\aError: could not set the comm timeouts for port COM5: Permission denied\n");
  EXPECT_EQ(fake.closes, 1);

  testing::internal::CaptureStdout();
  // A null port name is refused with -1 by both entry points before any device call is made.
  EXPECT_EQ(open_port(conn, nullptr, 9600), -1);
  EXPECT_EQ(set_comm_prop(conn, nullptr, 9600), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "open_port: Error: port null argument\nset_comm_prop: Error: port null argument\n");
}

// The second close_port must find no device left, so the close count stays at one.
TEST_F(port_setup_test, closing_twice_does_nothing_more) {
  ASSERT_EQ(open_port(conn, "COM2", 9600), 0);
  close_port(conn);
  close_port(conn);
  EXPECT_EQ(fake.closes, 1);
}

}  // namespace
