// The README's walk-through as a new operator meets it: `make run`'s script
// on a terminal, from the source folder, each step's answer checked: the
// ports list shows the simulated device on COM1, the example configuration
// and rules go down, the device then answers at the example's rate, is
// moved back to the firmware's rate, takes a firmware update that the
// operator stops with Ctrl-C twice, recovers by running the update again
// (the simulated power cycle), and what it holds is shown on leaving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "terminal_session.h"

namespace {

std::string build_dir() {
  const std::string host = ZENTROHOST_PATH;
  return host.substr(0, host.rfind('/'));
}

}  // namespace

TEST(Walkthrough, TheReadmeSessionUnderMakeRun) {
  temp_dir home;
  const std::string source = std::string(EXAMPLES_DIR) + "/..";
  terminal_session term(
      {{"HOME", home.path()}, {"XDG_STATE_HOME", home.path() + "/state"}, {"TMPDIR", home.path()}},
      {"/bin/sh", source + "/scripts/run-with-sim.sh", build_dir()}, source);
  ASSERT_TRUE(term.ok());
  ASSERT_TRUE(term.wait_for_prompts(1, 20)) << term.screen();
  const std::string shown = term.screen();
  const std::size_t open = shown.find("A simulated Zentrovane is on COM1 (");
  ASSERT_NE(open, std::string::npos) << shown;
  const std::size_t path_at = open + 35;
  const std::string device = shown.substr(path_at, shown.find(')', path_at) - path_at);
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << shown;

  int prompts = 1;
  // Each step: what is typed, and what must be on the screen after it.
  const struct {
    std::string keys;
    std::vector<std::string> shows;
  } steps[] = {
      {"ports\r",
       {"COM1   " + device + std::string(device.size() < 14 ? 14 - device.size() : 0, ' ') +
        " pseudo-terminal, mapped by ZENTROVANE_COM1\r\n"}},
      {"connect 1\r", {"Connecting at 19200...\r\n", "Connected at 19200\r\n"}},
      {"configure examples/station.cfg\r", {"Configuration items processed 32\r\n"}},
      {"rules examples/filter.rul\r", {"Rules processed 11, implicit 1\r\n"}},
      {"download\r",
       {"Downloading Configuration succeeded\r\nDownloading Rules succeeded\r\nDisconnected\r\n"}},
      // The example has a GPS: connect takes its rate, and the device runs it.
      {"connect 1\r", {"Connecting at 4800...\r\n", "Connected at 4800\r\n"}},
      // The firmware is always sent at 19200: the device is moved there first.
      {"baud 19200\r", {"Connecting at 19200...\r\n", "Connected at 19200\r\n"}},
      {"disconnect\r", {"Disconnected\r\n"}},
  };
  for (const auto& step : steps) {
    const std::size_t from = term.screen().size();
    term.type(step.keys);
    ASSERT_TRUE(term.wait_for_prompts(++prompts, 20)) << step.keys << term.screen();
    const std::string answer = term.screen().substr(from);
    for (const std::string& text : step.shows)
      EXPECT_NE(answer.find(text), std::string::npos) << step.keys << ": " << answer;
    EXPECT_EQ(answer.find("Error"), std::string::npos) << step.keys << ": " << answer;
  }

  // The update stopped part-way: the first Ctrl-C warns, the second stops,
  // and the operator is told to run the same command again to resume.
  const std::string firmware_line = "firmware 1 " + build_dir() + "/examples/zentrovane-fw.hex\r";
  // The nth update up to the operator's Enter; false when a question did not come.
  const auto start_update = [&](int nth) {
    term.type(firmware_line);
    if (!term.wait_for("Do you want to continue (n or y)? [n]: ", nth, 10)) return false;
    term.type("y\r");
    if (!term.wait_for("Type the Enter key when you are ready to continue...", nth, 10))
      return false;
    term.type("\r");
    return true;
  };
  const std::size_t stop_from = term.screen().size();
  ASSERT_TRUE(start_update(1)) << term.screen();
  ASSERT_TRUE(term.wait_for("% =", 1, 60)) << term.screen();
  term.type("\x03");
  ASSERT_TRUE(term.wait_for("press Ctrl-C again within 5 seconds to stop it anyway.", 1, 10))
      << term.screen();
  term.type("\x03");
  ASSERT_TRUE(term.wait_for_prompts(++prompts, 20)) << term.screen();
  const std::string stopped = term.screen().substr(stop_from);
  EXPECT_NE(stopped.find("Error: Firmware update stopped at record "), std::string::npos)
      << stopped;
  EXPECT_NE(stopped.find("The Zentrovane has no complete firmware: run the same firmware command "
                         "again to resume from record "),
            std::string::npos)
      << stopped;
  EXPECT_EQ(stopped.find("Firmware update succeeded!"), std::string::npos) << stopped;

  // Run again, the update offers to go on from where it stopped, and does.
  const std::size_t from = term.screen().size();
  term.type(firmware_line);
  ASSERT_TRUE(term.wait_for("Do you want to continue (n or y)? [n]: ", 2, 10)) << term.screen();
  term.type("y\r");
  ASSERT_TRUE(term.wait_for("Resume from record ", 1, 10)) << term.screen();
  term.type("\r");
  ASSERT_TRUE(term.wait_for_prompts(++prompts, 90)) << term.screen();
  const std::string update = term.screen().substr(from);
  EXPECT_NE(update.find("100.0%"), std::string::npos) << update;
  EXPECT_NE(update.find("Firmware update succeeded!"), std::string::npos) << update;
  // A record answered late on a busy machine is sent again, as on a real
  // line; anything else that says Error is a fault.
  for (std::size_t at = update.find("Error"); at != std::string::npos;
       at = update.find("Error", at + 1)) {
    const std::string line = update.substr(at, update.find('\n', at) - at);
    EXPECT_NE(line.find("resending."), std::string::npos) << line << " in " << update;
  }

  const std::size_t before_exit = term.screen().size();
  term.type("exit\r");
  EXPECT_EQ(term.wait_for_exit(20), 0) << term.screen();
  const std::string held = term.screen().substr(before_exit);
  for (const std::string text :
       {"The simulated Zentrovane now holds:\r\n", "Station Call\tN0CALL\tSSID 4",
        "GPS  baud\t4800", "Rule count 11 plus Implicit",
        "After the download the device answered at 4800 baud, its GPS rate (a GPS is "
        "attached).\r\n"})
    EXPECT_NE(held.find(text), std::string::npos) << text << " in " << held;
}
