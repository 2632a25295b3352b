// "connect PORT auto" against the simulated device with honest rates: it
// finds the device at each rate it can run at, the configuration's rate
// first, fails within its bounds on a silent device naming every rate tried,
// and stops on Ctrl-C at a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_session.h"
#include "terminal_session.h"

namespace {

std::string tries(const std::vector<long>& rates) {
  std::string text;
  for (long rate : rates) text += "Connecting at " + std::to_string(rate) + "...\n";
  return text;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ConnectAuto, FindsTheDeviceAtEachRateItCanRunAt) {
  const std::string gps_config = std::string(EXAMPLES_DIR) + "/station.cfg";  // GPS at 4800
  const struct {
    long device_rate;
    std::string loaded;          // lines before the connect
    std::vector<long> expected;  // the rates tried, in order
  } cases[] = {
      {19200, "", {19200}},
      {4800, "", {19200, 4800}},
      {9600, "", {19200, 4800, 9600}},
      {38400, "", {19200, 4800, 9600, 38400}},
      {57600, "", {19200, 4800, 9600, 38400, 57600}},
      // The configuration's rate goes first, the others keep their order.
      {4800, "configure " + gps_config + "\n", {4800}},
      {19200, "configure " + gps_config + "\n", {4800, 9600, 19200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.device_rate) + " " + c.loaded);
    sim_session sim({"--line-rate", "--rate", std::to_string(c.device_rate)});
    ASSERT_TRUE(sim.ok());
    const program_result r = sim.run_host(c.loaded + "connect 1 auto\nserialtest 1\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string rate = std::to_string(c.device_rate);
    const std::string found = "Connecting at " + rate + "...\n\aConnected at " + rate +
                              "\nFound the Zentrovane at " + rate + " baud\n";
    EXPECT_NE(r.out.find(found), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Connecting at "), static_cast<int>(c.expected.size())) << r.out;
    std::string order;
    for (std::size_t at = r.out.find("Connecting at "); at != std::string::npos;
         at = r.out.find("Connecting at ", at + 1))
      order += r.out.substr(at, r.out.find('\n', at) + 1 - at);
    EXPECT_EQ(order, tries(c.expected)) << r.out;
    // The link it left is usable at that rate.
    EXPECT_EQ(r.out.find("Error: did not receive the serialtest"), std::string::npos) << r.out;
  }
}

TEST(ConnectAuto, ASilentDeviceFailsWithinBoundsNamingEveryRate) {
  sim_session sim({"--no-prompt", "--banner", ""});
  ASSERT_TRUE(sim.ok());
  const auto start = std::chrono::steady_clock::now();
  const program_result r = sim.run_host("connect 1 auto\n", 1, {{}, "", 60});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(count_of(r.out, "Error: did not receive the Zentrovane prompt!"), 5) << r.out;
  EXPECT_NE(r.out.find("\a\aError: no answer from the Zentrovane at any rate tried: 19200 4800 "
                       "9600 38400 57600\n"),
            std::string::npos)
      << r.out;
  // A reply window and a short drain at each rate: five of them, no more.
  EXPECT_LT(seconds, 5 * 2.5 + 3) << r.out;
  // A piped "connect" with a rate or none is as it was: one attempt.
  const program_result plain = sim.run_host("connect 1\nconnect 1 9600\n");
  EXPECT_EQ(count_of(plain.out, "Connecting at "), 2) << plain.out;
  EXPECT_EQ(plain.out.find("any rate tried"), std::string::npos) << plain.out;
}

TEST(ConnectAuto, CtrlCStopsTheSearch) {
  sim_session sim({"--no-prompt", "--banner", ""});
  ASSERT_TRUE(sim.ok());
  temp_dir home;
  terminal_session term(device_at_desk(home.path(), sim.path()));
  ASSERT_TRUE(term.ok());
  ASSERT_TRUE(term.wait_for_prompts(1)) << term.screen();
  term.type("connect 1 auto\r");
  ASSERT_TRUE(term.wait_for("Connecting at 4800...", 1, 10)) << term.screen();
  term.type("\x03");
  ASSERT_TRUE(term.wait_for_prompts(2, 10)) << term.screen();
  EXPECT_EQ(term.count("Interrupted: connect cancelled, port COM1 closed\r\n"), 1) << term.screen();
  EXPECT_EQ(term.count("Connecting at 9600"), 0) << term.screen();
  EXPECT_EQ(term.count("any rate tried"), 0) << term.screen();
  term.type("exit\r");
  EXPECT_EQ(term.wait_for_exit(10), 0) << term.screen();
}
