// A firmware update stopped in the middle and taken on by a new run of the
// utility: the real program against the simulated loader on a
// pseudo-terminal, the journal in a state folder the runs share.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_site.h"
#include "file_text.h"
#include "firmware_texts.h"
#include "live_program.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

namespace {

const std::string SUCCEEDED = "Firmware update succeeded!";

std::vector<std::string> saved_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every record reached the loader, in order: a record may come again only
// where a run stopped or an answer was late (the one the journal names, the
// address record a resume sends first).
void expect_every_record_in_order(const std::vector<std::string>& got,
                                  const std::vector<std::string>& records) {
  std::size_t next = 0;
  for (const std::string& line : got) {
    if (next < records.size() && line == records[next]) {
      ++next;
      continue;
    }
    bool earlier = false;
    for (std::size_t i = 0; i < next && !earlier; ++i) earlier = records[i] == line;
    EXPECT_TRUE(earlier) << "unexpected line " << line;
  }
  EXPECT_EQ(next, records.size());
  if (next < records.size()) {
    std::string tail;
    for (std::size_t i = got.size() > 8 ? got.size() - 8 : 0; i < got.size(); ++i)
      tail += got[i] + "\n";
    ADD_FAILURE() << "missing " << records[next] << " last lines:\n" << tail;
  }
}

struct desk {
  temp_dir state;
  std::vector<std::pair<std::string, std::string>> env(const sim_session& sim) const {
    return {{"ZENTROVANE_COM1", sim.path()}, {"XDG_STATE_HOME", state.path()}};
  }
  // A run of the utility at this desk, against sim.
  run_options options(const sim_session& sim) const {
    run_options o;
    o.env = env(sim);
    o.time_limit_s = 60;
    return o;
  }
};

void expect_resume_named(const std::string& out) {
  EXPECT_NE(out.find("run the same firmware command again to resume from record "),
            std::string::npos)
      << out;
}

// Starts the update and stops the utility with signo once the loader has
// taken some records; what it printed.
std::string stopped_run(const desk& d, const sim_session& sim, const std::string& fw, int signo,
                        const std::string& port = "1", const std::string& reached = ":10028000") {
  live_program host({ZENTROHOST_PATH}, d.env(sim));
  host.send("firmware " + port + " " + fw + "\ny\n\n");
  EXPECT_TRUE(host.wait_for("Connected at 19200\n", 20)) << host.out();
  for (int i = 0; i < 400 && sim.received().find(reached) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  host.signal(signo);
  host.finish(10);
  return host.out();
}

}  // namespace

const std::string EXAMPLE_FIRMWARE =
    (std::filesystem::path(ZENTROHOST_PATH).parent_path() / "examples/zentrovane-fw.hex").string();
// The example's record 200 (of 516), as the device receives it.
const std::string RECORD_200 = ":10FC7000";

// SIGTERM and SIGKILL at about record 200 of the example: the next run of
// the same command offers the resume, takes it, and the loader ends holding
// the file's image byte for byte (the resume sends the address record the
// records after it need first).
TEST(FirmwareResume, ANewRunGoesOnWhereAKilledOneStopped) {
  const std::string image = slurp(EXAMPLE_FIRMWARE);
  ASSERT_FALSE(image.empty());
  temp_dir dir;
  for (const int signo : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signo);
    desk d;
    const std::string saved = dir.path() + "/lines" + std::to_string(signo) + ".txt";
    const std::string memory = dir.path() + "/memory" + std::to_string(signo) + ".txt";
    sim_session sim({"--line-rate", "--fw-save", saved, "--fw-image", memory});
    ASSERT_TRUE(sim.ok());
    const std::string first = stopped_run(d, sim, EXAMPLE_FIRMWARE, signo, "1", RECORD_200);
    if (signo == SIGTERM) expect_resume_named(first);
    const run_options options = d.options(sim);
    // The ports list shows the stopped update.
    const program_result ports = run_host("ports\nexit\n", options);
    EXPECT_NE(ports.out.find(", update stopped at "), std::string::npos) << ports.out;
    EXPECT_NE(ports.out.find("/516\n"), std::string::npos) << ports.out;

    const program_result again =
        run_host("firmware 1 " + EXAMPLE_FIRMWARE + "\ny\n\nexit\n", options);
    EXPECT_NE(again.out.find("An update of this file stopped at record "), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find(" of 516 on "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("; the Zentrovane may still be waiting for it. Resume from record "),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("Resuming at record "), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("WARNING! The Zentrovane Firmware is about to be updated!"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find(SUCCEEDED), std::string::npos) << again.out;
    expect_every_record_in_order(saved_lines(saved), record_lines(image));
    EXPECT_EQ(slurp(memory), hex_memory(image));
    // Done: the journal is gone, and the next update starts over.
    const program_result after = run_host("ports\nexit\n", options);
    EXPECT_EQ(after.out.find("update stopped"), std::string::npos) << after.out;
  }
}

// The device was power-cycled between the runs (a new simulator runs its
// firmware): the resume finds no loader, says so, and the whole update,
// accepted, succeeds. Declined, nothing more is sent.
TEST(FirmwareResume, ADevicePowerCycledMeanwhileGetsTheWholeUpdate) {
  temp_dir dir;
  const std::string image = hex_image(120);
  const std::string fw = dir.write("fw.hex", image);
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    desk d;
    {
      sim_session sim({"--line-rate"});
      ASSERT_TRUE(sim.ok());
      stopped_run(d, sim, fw, SIGTERM);
    }
    sim_session fresh({"--line-rate"});
    ASSERT_TRUE(fresh.ok());
    const run_options options = d.options(fresh);
    const program_result r =
        run_host("firmware 1 " + fw + "\ny\n\n" + (accept ? "\n\n" : "n\n") + "exit\n", options);
    // Its console may answer a record line, or say nothing at all.
    const bool named = r.out.find(
                           "which its loader never sends: it was probably\npower-cycled "
                           "and runs its firmware again.\n") != std::string::npos ||
                       r.out.find("Nothing answered record ") != std::string::npos;
    EXPECT_TRUE(named) << r.out;
    EXPECT_NE(r.out.find("\nRun the whole update instead (y), or stop (n)? [y]: "),
              std::string::npos)
        << r.out;
    if (accept) {
      EXPECT_NE(r.out.find("WARNING! The Zentrovane Firmware is about to be updated!"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find(SUCCEEDED), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find(SUCCEEDED), std::string::npos) << r.out;
      EXPECT_EQ(fresh.received().find("reset"), std::string::npos);
    }
  }
}

// A journal of another file, or of this file before it changed, or one that
// is no journal: named, and the update starts over as it always did.
TEST(FirmwareResume, AJournalThatDoesNotFitIsNamedAndTheUpdateStartsOver) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(120));
  const std::string other = dir.write("other.hex", hex_image(60));
  const struct {
    const char* what;
    std::string file;
    std::string says;
  } cases[] = {
      {"another file", other,
       "was of another file or the file has changed since: this update "
       "starts over.\n"},
      {"a corrupt journal", "", "cannot be read (not JSON): this update starts over.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk d;
    sim_session sim({"--line-rate"});
    ASSERT_TRUE(sim.ok());
    stopped_run(d, sim, fw, SIGTERM);
    if (c.file.empty()) {
      // Every journal in the folder spoilt.
      const program_result ls = run_program({"/bin/sh", "-c",
                                             "for f in " + d.state.path() +
                                                 "/zentrohost/*.journal; do printf 'x' > \"$f\"; "
                                                 "done"},
                                            "");
      ASSERT_EQ(ls.status, 0);
    }
    const run_options options = d.options(sim);
    const std::string file = c.file.empty() ? fw : c.file;
    const program_result r = run_host("firmware 1 " + file + "\ny\n\nexit\n", options);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Resume from record"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(SUCCEEDED), std::string::npos) << r.out;
  }
}

// The same over rfc2217:// through ser2net on loopback: the device behind
// the server keeps its loader through the closed connection, and the new
// run's connection takes it on.
TEST(FirmwareResume, ARunStoppedOverANetworkPortResumes) {
  ASSERT_FALSE(ser2net_path().empty()) << "ser2net is missing: scripts/install-deps.sh test";
  temp_dir dir;
  const std::string image = hex_image(120);
  const std::string fw = dir.write("fw.hex", image);
  const std::string saved = dir.path() + "/lines.txt";
  desk d;
  const std::string memory = dir.path() + "/memory.txt";
  sim_session sim({"--line-rate", "--fw-save", saved, "--fw-image", memory});
  ASSERT_TRUE(sim.ok());
  ser2net_server server(sim.path(), 19200);
  ASSERT_TRUE(server.ok());
  const std::string first = stopped_run(d, sim, fw, SIGTERM, server.rfc2217());
  expect_resume_named(first);
  const run_options options = d.options(sim);
  // ser2net may still hold the device for the stopped run a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const program_result again =
      run_host("firmware " + server.rfc2217() + " " + fw + "\ny\n\nexit\n", options);
  EXPECT_NE(again.out.find("Resuming at record "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(SUCCEEDED), std::string::npos) << again.out;
  expect_every_record_in_order(saved_lines(saved), record_lines(image));
  EXPECT_EQ(slurp(memory), hex_memory(image));
}

// A loader that, in the middle of a transfer, answers the interrupt and the
// reset with fault replies and no prompt: starting over finds no prompt, and
// the resume, still offered, is the way on without a power cycle.
TEST(FirmwareResume, ALoaderThatIgnoresTheResetIsLeftOnlyTheResume) {
  temp_dir dir;
  const std::string image = hex_image(120);
  const std::string fw = dir.write("fw.hex", image);
  const std::string saved = dir.path() + "/lines.txt";
  desk d;
  sim_session sim({"--line-rate", "--fw-keep-loader", "--fw-reset-ms", "100", "--fw-save", saved});
  ASSERT_TRUE(sim.ok());
  stopped_run(d, sim, fw, SIGTERM);
  const run_options options = d.options(sim);
  const program_result over = run_host("firmware 1 " + fw + "\ny\nn\n\nexit\n", options);
  EXPECT_NE(over.out.find("Error: did not receive the Zentrovane Firmware prompt!"),
            std::string::npos)
      << over.out;
  const program_result again = run_host("firmware 1 " + fw + "\ny\n\nexit\n", options);
  EXPECT_NE(again.out.find("Resuming at record "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(SUCCEEDED), std::string::npos) << again.out;
  // The console's lines the loader refused stand between the records.
  std::vector<std::string> records_only;
  for (const std::string& line : saved_lines(saved))
    if (!line.empty() && line[0] == ':') records_only.push_back(line);
  expect_every_record_in_order(records_only, record_lines(image));
}
