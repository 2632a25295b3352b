// A firmware update that finds no loader prompt because this session left
// the device at another rate: at a terminal one line says so and how to move
// the device back first; a piped session prints what it always did.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "sim_session.h"
#include "terminal_session.h"

namespace {

const std::string HINT =
    "\tThis session left the device at 9600 baud and the update talks at 19200: move it there "
    "first with connect 1 9600, baud 19200, disconnect";

std::string firmware_file() {
  return std::string(ZENTROHOST_PATH).substr(0, std::string(ZENTROHOST_PATH).rfind('/')) +
         "/examples/zentrovane-fw.hex";
}

}  // namespace

TEST(FirmwareRateHint, AtATerminalOnlyAndOnlyForARateThisSessionSet) {
  const struct {
    std::string sim_rate;
    std::string before;  // the lines before the update
    bool hinted;
  } cases[] = {
      {"19200", "connect 1\rbaud 9600\rdisconnect\r", true},
      // The device runs at 9600 but this session never said so: no guess.
      {"9600", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    sim_session sim({"--line-rate", "--rate", c.sim_rate});
    ASSERT_TRUE(sim.ok());
    temp_dir home;
    terminal_session term(device_at_desk(home.path(), sim.path()));
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.wait_for_prompts(1)) << term.screen();
    term.type(c.before + "firmware 1 " + firmware_file() + "\r");
    ASSERT_TRUE(term.wait_for("Do you want to continue (n or y)? [n]: ", 1, 20)) << term.screen();
    term.type("y\r");
    ASSERT_TRUE(term.wait_for("Type the Enter key when you are ready to continue...", 1, 10))
        << term.screen();
    const int prompts = term.count("Command> ");
    term.type("\r");
    ASSERT_TRUE(term.wait_for_prompts(prompts + 1, 40)) << term.screen();
    EXPECT_EQ(term.count("did not receive the Zentrovane Firmware prompt!"), 1) << term.screen();
    EXPECT_EQ(term.count("Error: Firmware update failed!\r\n\tTry again!\r\n" +
                         (c.hinted ? HINT + "\r\n" : std::string("Command> "))),
              1)
        << term.screen();
    EXPECT_EQ(term.count("This session left"), c.hinted ? 1 : 0) << term.screen();
    term.type("exit\r");
    EXPECT_EQ(term.wait_for_exit(10), 0) << term.screen();
  }
}

// Each update waits out the loader's 20-second window: the pipe on its own.
TEST(FirmwareRateHint, APipedSessionPrintsTheFailureAsItWas) {
  sim_session sim({"--line-rate"});
  ASSERT_TRUE(sim.ok());
  const program_result r = sim.run_host("connect 1\nbaud 9600\ndisconnect\nfirmware 1 " +
                                        firmware_file() + "\ny\n\nexit\n");
  EXPECT_NE(r.out.find("did not receive the Zentrovane Firmware prompt!"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Error: Firmware update failed!\n\tTry again!\nCommand> "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("This session left"), std::string::npos) << r.out;
}
