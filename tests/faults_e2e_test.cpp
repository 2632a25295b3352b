// The faults of a real desk, through the real utility against the simulated
// device: the device vanishing at each stage, Ctrl-C at each stage, the
// signals that end the utility, and a link rate that does not match.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "firmware_texts.h"
#include "live_program.h"
#include "run_program.h"
#include "sim_session.h"

namespace {

const std::string STATION = EXAMPLES_DIR "/station.cfg";
const std::string FILTER = EXAMPLES_DIR "/filter.rul";
const std::string CONNECTED = "\aConnected at 19200\n";

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A utility with COM1 on the simulator, and COM2 on a second one when given.
live_program utility(const sim_session& sim, const sim_session* second = nullptr) {
  std::vector<std::pair<std::string, std::string>> env = {{"ZENTROVANE_COM1", sim.path()}};
  if (second != nullptr) env.push_back({"ZENTROVANE_COM2", second->path()});
  return live_program({ZENTROHOST_PATH}, env);
}

// Whether another utility can take the port now: it opens it and gets the
// device's answer, or at least no refusal of the port.
std::string second_utility_connects(const sim_session& sim) {
  const program_result r = sim.run_host("connect 1\nexit\n");
  return r.out;
}

}  // namespace

// The device vanishes (the simulator ends) in the middle of each command: the
// command ends with the read's message, the prompt comes back with the files
// still loaded, and a connect to another device works at once.
TEST(FaultsE2e, AVanishedDeviceEndsTheCommandAndTheSessionGoesOn) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(400));
  const struct {
    const char* stage;
    std::vector<std::string> sim_args;
    std::string commands;  // after configure and rules
    std::string wait_for;  // printed when the device is mid-command
  } cases[] = {
      {"connect", {"--banner", ""}, "connect 1 19200\n", "Connecting at 19200...\n"},
      {"serial test", {"--echo-stop-after", "20"}, "connect 1 19200\nserialtest 3\n", CONNECTED},
      {"download", {"--silent-at", "3"}, "connect 1 19200\ndownload\n", CONNECTED},
      {"firmware", {"--line-rate"}, "firmware 1 " + fw + "\ny\n\n", "TTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    auto sim = std::make_unique<sim_session>(c.sim_args);
    sim_session other;
    ASSERT_TRUE(sim->ok() && other.ok());
    live_program host = utility(*sim, &other);
    host.send("configure " + STATION + "\nrules " + FILTER + "\n" + c.commands);
    ASSERT_TRUE(host.wait_for(c.wait_for, 10)) << host.out();
    pause_ms(300);
    const std::size_t before = host.out().size();
    sim.reset();  // the simulator ends: its line is gone
    ASSERT_TRUE(host.wait_for("Command> ", 10, before)) << host.out();
    EXPECT_NE(host.err().find("\a\aError: could not read on COM port COM1: "), std::string::npos)
        << host.err();
    const std::size_t after = host.out().size();
    // The example configuration's own rate is the GPS port's 4800: the
    // device here runs at 19200.
    host.send("dconfigure\ndrules\nconnect 2 19200\ndisconnect\nexit\n");
    EXPECT_EQ(host.finish(), 0);
    const std::string rest = host.out().substr(after);
    EXPECT_NE(rest.find("Station Call\tN0CALL"), std::string::npos) << rest;
    EXPECT_NE(rest.find("Rule count 11 plus Implicit"), std::string::npos) << rest;
    EXPECT_NE(rest.find("Command> Connecting at 19200...\n" + CONNECTED), std::string::npos)
        << rest;
  }
}

// A device lost during the firmware update: once it has been reset it sits
// in its loader without complete firmware, and the operator hears so and
// what to do, as after a stop by Ctrl-C, then the loss itself; lost before
// the reset, the update ends as any command does. The simulator is killed,
// as an adapter is pulled: nothing of it says goodbye.
TEST(FaultsE2e, ADeviceLostInItsLoaderLeavesTheFirmwareGuidance) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(400));
  const std::string guidance = "\n\a\aError: Firmware update stopped at record ";
  const struct {
    const char* stage;
    std::string wait_for;
    std::string then;  // typed once the device is gone
    bool in_loader;
  } cases[] = {
      {"waiting for Enter", "Type the Enter key when you are ready to continue...", "\n", false},
      {"transfer", "TTC", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    auto sim = std::make_unique<sim_session>(std::vector<std::string>{"--line-rate"});
    ASSERT_TRUE(sim->ok());
    live_program host = utility(*sim);
    host.send("firmware 1 " + fw + (c.in_loader ? "\ny\n\n" : "\ny\n"));
    ASSERT_TRUE(host.wait_for(c.wait_for, 20)) << host.out();
    const std::size_t before = host.out().size();
    kill(sim->pid(), SIGKILL);
    sim.reset();
    host.send(c.then);
    ASSERT_TRUE(host.wait_for("Command> ", 10, before)) << host.out();
    const std::string rest = host.out().substr(before);
    if (c.in_loader) {
      const std::size_t at = rest.find(guidance);
      ASSERT_NE(at, std::string::npos) << rest;
      // The record reached, then what to do, and nothing behind but the prompt.
      unsigned record = 0, total = 0;
      unsigned long line = 0;
      ASSERT_EQ(std::sscanf(rest.c_str() + at + guidance.size(), "%u of %u (line %lu)!", &record,
                            &total, &line),
                3)
          << rest;
      EXPECT_GT(record, 0u);
      EXPECT_EQ(total, 401u);  // and the end record
      EXPECT_EQ(line, record);
      // The journal lets the same command go on from the record reached.
      const std::string what_to_do =
          " has no complete firmware: run the same firmware command again to resume from record " +
          std::to_string(record) +
          ".\nIf the resume fails, power-cycle it and run the firmware update again.\n";
      EXPECT_NE(rest.find("!\nThe Zentrovane" + what_to_do), std::string::npos) << rest;
      // A slow host finds the loss while it writes a record (its message
      // first, the update's failure after), else while it waits for the
      // answer (the lost-device lines, nothing behind but the prompt).
      if (rest.find("got error on port COM1") < at) {
        EXPECT_NE(rest.find(what_to_do + "Disconnected\nError: Firmware update failed!\n"),
                  std::string::npos)
            << rest;
      } else {
        const std::string tail = "!\nThe Zentrovane" + what_to_do + "Command> ";
        EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << rest;
        EXPECT_NE(host.err().find("\a\aError: could not read on COM port COM1: "),
                  std::string::npos)
            << host.err();
        EXPECT_NE(host.err().find("Return code 26, system error code "), std::string::npos)
            << host.err();
      }
    } else {
      EXPECT_EQ(rest.find("Firmware update stopped"), std::string::npos) << rest;
      EXPECT_EQ(rest.find("has no complete firmware"), std::string::npos) << rest;
      EXPECT_NE(rest.find("Error: Firmware update failed!\n"), std::string::npos) << rest;
    }
    host.send("exit\n");
    EXPECT_EQ(host.finish(), 0);
  }
}

// Ctrl-C while a command waits on the device: one line names what was
// cancelled, the port is closed at once (a second utility takes it), and the
// first goes on at its prompt.
TEST(FaultsE2e, CtrlCCancelsEachStageAndFreesThePort) {
  const struct {
    const char* stage;
    std::vector<std::string> sim_args;
    std::string commands;
    std::string wait_for;
    const char* name;
  } cases[] = {
      {"connect", {"--banner", ""}, "connect 1\n", "Connecting at 19200...\n", "connect"},
      {"baud change", {"--no-prompt"}, "connect 1\nbaud 9600\n", "Connecting at 9600...\n", "baud"},
      {"serial test",
       {"--echo-stop-after", "20"},
       "connect 1\nserialtest 3\n",
       CONNECTED,
       "serialtest"},
      {"download", {"--silent-at", "3"}, "connect 1\ndownload\ny\ny\n", CONNECTED, "download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    sim_session sim(c.sim_args);
    ASSERT_TRUE(sim.ok());
    live_program host = utility(sim);
    host.send(c.commands);
    ASSERT_TRUE(host.wait_for(c.wait_for, 10)) << host.out();
    pause_ms(300);
    host.signal(SIGINT);
    const std::string cancelled =
        "\n\a\aInterrupted: " + std::string(c.name) + " cancelled, port COM1 closed\nCommand> ";
    ASSERT_TRUE(host.wait_for(cancelled, 5)) << host.out();
    const std::string second = second_utility_connects(sim);
    EXPECT_EQ(second.find("busy"), std::string::npos) << second;
    EXPECT_EQ(second.find("cannot open"), std::string::npos) << second;
    host.send("disconnect\nexit\n");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_NE(host.out().find(cancelled + "\a\aError: not Connected!\n"), std::string::npos);
  }
}

// At the prompt Ctrl-C gives a fresh one, as a shell does.
TEST(FaultsE2e, CtrlCAtThePromptGivesAFreshOne) {
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  live_program host = utility(sim);
  ASSERT_TRUE(host.wait_for("Command> ", 10));
  pause_ms(300);  // into the wait for a line, as an operator's key comes
  host.signal(SIGINT);
  ASSERT_TRUE(host.wait_for("Command> \nCommand> ", 5)) << host.out();
  host.send("connect 1\nexit\n");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_NE(host.out().find(CONNECTED), std::string::npos);
}

// In the firmware transfer one Ctrl-C only warns and the update goes on to
// its end; two stop it, saying where and what to do.
TEST(FaultsE2e, FirmwareTransferWarnsOnceAndStopsOnASecondCtrlC) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(300));
  const std::string warning =
      "Warning: stopping now leaves the Zentrovane without complete firmware!\n";
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "twice" : "once");
    sim_session sim({"--line-rate"});
    ASSERT_TRUE(sim.ok());
    live_program host = utility(sim);
    host.send("firmware 1 " + fw + "\ny\n\n");
    ASSERT_TRUE(host.wait_for("TTC", 20)) << host.out();
    host.signal(SIGINT);
    ASSERT_TRUE(host.wait_for(warning, 5)) << host.out();
    if (twice) {
      pause_ms(200);
      host.signal(SIGINT);
      ASSERT_TRUE(host.wait_for("Command> ", 5, host.out().find(warning))) << host.out();
      EXPECT_NE(host.out().find("Error: Firmware update stopped at record "), std::string::npos);
      EXPECT_NE(host.out().find("power-cycle it and run the firmware update again.\n"
                                "Disconnected\nError: Firmware update failed!\n"),
                std::string::npos)
          << host.out();
    } else {
      EXPECT_TRUE(host.wait_for("\a\aFirmware update succeeded!\n", 30)) << host.out();
    }
    host.send("exit\n");
    EXPECT_EQ(host.finish(), 0);
  }
}

// SIGTERM and SIGHUP end the utility with 128 + the signal, the port
// released: another utility takes it at once.
TEST(FaultsE2e, TermAndHangUpEndWithTheirStatusAndFreeThePort) {
  for (const int signo : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    live_program host = utility(sim);
    host.send("connect 1\n");
    ASSERT_TRUE(host.wait_for(CONNECTED + "Command> ", 10)) << host.out();
    host.signal(signo);
    EXPECT_EQ(host.finish(5), 128 + signo);
    EXPECT_NE(second_utility_connects(sim).find(CONNECTED), std::string::npos);
  }
  // In the middle of a command too.
  sim_session sim({"--silent-at", "3"});
  ASSERT_TRUE(sim.ok());
  live_program host = utility(sim);
  host.send("connect 1\ndownload\ny\ny\n");
  ASSERT_TRUE(host.wait_for("(yes|no) [no]: ", 10)) << host.out();
  pause_ms(500);
  host.signal(SIGTERM);
  EXPECT_EQ(host.finish(5), 143);
  EXPECT_EQ(second_utility_connects(sim).find("busy"), std::string::npos);
}

// "exit" and the end of input release the port, its exclusive flag included.
TEST(FaultsE2e, EveryWayOutReleasesThePort) {
  for (const char* leave : {"exit\n", ""}) {
    SCOPED_TRACE(leave);
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    const program_result r = sim.run_host(std::string("connect 1\n") + leave);
    EXPECT_NE(r.out.find(CONNECTED), std::string::npos);
    EXPECT_NE(second_utility_connects(sim).find(CONNECTED), std::string::npos);
  }
}

// A port at another rate than the device's: the bytes cross garbled, connect
// fails with the dump of what came; the right rate connects.
TEST(FaultsE2e, AWrongLinkRateFailsConnectWithTheDump) {
  sim_session sim({"--rate", "9600"});
  ASSERT_TRUE(sim.ok());
  const program_result r = sim.run_host("connect 1 4800\nconnect 1 9600\nexit\n");
  EXPECT_NE(r.out.find("Connecting at 4800...\n\n\a\aError: did not receive the Zentrovane "
                       "prompt!\nExpected: Zentrovane\nGot: length "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Connecting at 9600...\n\aConnected at 9600\n"), std::string::npos) << r.out;
}
