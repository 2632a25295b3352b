// The operator's desk through the real utility: the command-line options,
// scripted runs that stop at the first failure, ports named by their path,
// and the trace of what crossed the line, held against the simulator's log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_session.h"

namespace {

const std::string EXAMPLE_FW =
    (std::filesystem::path(ZENTROHOST_PATH).parent_path() / "examples/zentrovane-fw.hex").string();
const std::string LOAD_EXAMPLES =
    "configure " EXAMPLES_DIR "/station.cfg\nrules " EXAMPLES_DIR "/filter.rul\n";
const std::string USAGE =
    "Usage: zentrohost [--port N=PATH]... [--exit-on-error] [--trace FILE] [--reconnect-minutes "
    "N]\n"
    "                  [--help] [--version]\n";

program_result host(const std::vector<std::string>& args, const std::string& input,
                    const run_options& options = {}) {
  std::vector<std::string> argv = {ZENTROHOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, options);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct trace_line {
  double t;
  char dir;
  std::string bytes;
};

// Reads the trace back: the time, the direction and the hex column of each line.
std::vector<trace_line> read_trace(const std::string& path) {
  std::vector<trace_line> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar = line.rfind("   |");
    if (line.size() < 14 || bar == std::string::npos) {
      ADD_FAILURE() << "not a trace line: " << line;
      continue;
    }
    trace_line t{std::stod(line.substr(0, 12)), line[13], ""};
    std::istringstream hex(line.substr(14, bar - 14));
    for (unsigned value; hex >> std::hex >> value;) t.bytes += static_cast<char>(value);
    lines.push_back(t);
  }
  return lines;
}

std::string bytes_of(const std::vector<trace_line>& lines, char dir) {
  std::string out;
  for (const trace_line& l : lines)
    if (l.dir == dir) out += l.bytes;
  return out;
}

}  // namespace

TEST(DeskOptions, HelpVersionAndUsageErrors) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_starts;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, USAGE + "\nPrepares and maintains", ""},
      {{"--version"}, 0, "zentrohost Version 2.83\n", ""},
      {{"--verbose"}, 2, "", "zentrohost: unknown option: --verbose\n" + USAGE},
      {{"--trace"}, 2, "", "zentrohost: option --trace needs a value\n" + USAGE},
      {{"--port", "1"}, 2, "", "zentrohost: --port wants N=PATH with N in 1..20: 1\n" + USAGE},
      {{"--reconnect-minutes", "-1"},
       2,
       "",
       "zentrohost: --reconnect-minutes wants a number of minutes from 0 to 1440: -1\n" + USAGE},
      {{"--reconnect-minutes=1441"},
       2,
       "",
       "zentrohost: --reconnect-minutes wants a number of minutes from 0 to 1440: 1441\n" + USAGE},
      {{"--reconnect-minutes", "5m"},
       2,
       "",
       "zentrohost: --reconnect-minutes wants a number of minutes from 0 to 1440: 5m\n" + USAGE},
  };
  for (const auto& c : cases) {
    // None of them starts the session.
    const program_result r = host(c.args, "angles\n");
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << c.args[0];
    EXPECT_FALSE(contains(r.out, "Zentrovane PC Host Digi Utility")) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(DeskOptions, ExitOnErrorStopsAtTheFirstFailedCommand) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    int prompts;  // how many commands were read
  } cases[] = {
      {{"--exit-on-error"}, "angles\nhelp\n", 0, 3},  // end of input after successes
      {{"--exit-on-error"}, "angles\nexit\nhelp\n", 0, 2},
      {{"--exit-on-error"}, "angles\nfrobnicate\nhelp\n", 3, 2},
      {{"--exit-on-error"}, "configure /nonexistent.cfg\nhelp\n", 3, 1},
      {{"--exit-on-error"}, "d\nhelp\n", 3, 1},  // ambiguous
      {{"--exit-on-error"}, "connect 21\nhelp\n", 3, 1},
      {{"--exit-on-error"}, "download\nhelp\n", 3, 1},  // not connected
      {{"--exit-on-error"}, std::string(300, 'a') + "\nhelp\n", 3, 1},
      {{"--exit-on-error"}, LOAD_EXAMPLES + "dconfigure\ndrules\n", 0, 5},
      // Without the option the run goes on, and the end of input is status 1.
      {{}, "angles\nfrobnicate\nhelp\n", 1, 4},
      {{}, "angles\n", 1, 2},
  };
  for (const auto& c : cases) {
    const program_result r = host(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.input;
    int prompts = 0;
    for (std::size_t at = r.out.find("Command> "); at != std::string::npos;
         at = r.out.find("Command> ", at + 1))
      ++prompts;
    EXPECT_EQ(prompts, c.prompts) << c.input;
  }
}

// What a piped session prints does not depend on the option: only where it stops.
TEST(DeskOptions, ExitOnErrorPrintsWhatThePlainRunPrints) {
  const std::string input = LOAD_EXAMPLES + "drules\nconnect 21\n";
  const program_result plain = host({}, input);
  const program_result strict = host({"--exit-on-error"}, input + "angles\n");
  EXPECT_EQ(plain.out, strict.out + "Command> \n");
  EXPECT_EQ(strict.status, 3);
}

TEST(PortByPath, ConnectByPathAndByPortMapping) {
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  const std::string session = "serialtest 2\ndisconnect\nexit\n";
  const program_result by_path =
      host({"--exit-on-error"}, "connect " + sim.path() + "\n" + session);
  EXPECT_EQ(by_path.status, 0) << by_path.out;
  EXPECT_TRUE(contains(by_path.out, "Command> Connecting at 19200...\n\aConnected at 19200\n"));
  EXPECT_TRUE(contains(by_path.out, "Serial test passed"));

  const program_result mapped = host({"--port", "7=" + sim.path()}, "connect 7\n" + session);
  EXPECT_EQ(mapped.status, 0) << mapped.out;
  EXPECT_TRUE(contains(mapped.out, "Command> Connecting at 19200...\n\aConnected at 19200\n"));

  // A path that is no device names the path in its messages.
  const program_result missing = host({}, "connect /nonexistent/ttyUSB9\nexit\n");
  EXPECT_TRUE(contains(missing.out,
                       "\a\aError: cannot open COM port /nonexistent/ttyUSB9: No such file or "
                       "directory\n\a\aError: could not open COM port /nonexistent/ttyUSB9\n"));
}

TEST(PortByPath, FirmwareByPath) {
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  const program_result r =
      host({"--exit-on-error"}, "firmware " + sim.path() + " " + EXAMPLE_FW + "\ny\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Firmware update succeeded!"));
  EXPECT_TRUE(contains(sim.received(), "reset\n"));
}

// Every byte the utility wrote is every byte the device received, in order;
// what it read the device sent. The time stamps are on the simulator's clock.
TEST(Trace, ADownloadMatchesTheSimulatorsLog) {
  for (const bool by_environment : {false, true}) {
    temp_dir dir;
    const std::string trace = dir.path() + "/wire.trace";
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    run_options options;
    std::vector<std::string> args = {"--exit-on-error"};
    if (by_environment)
      options.env.push_back({"ZENTROHOST_TRACE", trace});
    else
      args.insert(args.end(), {"--trace", trace});
    options.env.push_back({"ZENTROVANE_COM1", sim.path()});
    // The example configuration's own rate is the GPS port's 4800.
    const std::string input = LOAD_EXAMPLES + "connect 1 19200\ndownload\n";
    const program_result r = host(args, input, options);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Downloading Rules succeeded\nDisconnected\n"));
    EXPECT_EQ(r.err, "");
    sim.stop();

    const auto lines = read_trace(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(bytes_of(lines, '>'), sim.received());
    const std::string got = bytes_of(lines, '<');
    EXPECT_EQ(got, sim.sent().substr(0, got.size()));
    EXPECT_GT(got.size(), 1000u / 60);  // an answer to every packet at least
    const auto wire = sim.wire();
    ASSERT_FALSE(wire.empty());
    EXPECT_NEAR(lines.front().t, wire.front().t_us / 1e6, 1.0);
    EXPECT_NEAR(lines.back().t, wire.back().t_us / 1e6, 1.0);

    struct stat st;
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The piped session prints what it prints without a trace.
    sim_session again;
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.run_host(input).out, r.out);
  }
}

// A trace file that cannot be written is a warning; the session goes on.
TEST(Trace, AnUnwritableFileIsAWarning) {
  const program_result r = host({"--trace", "/nonexistent-folder/t.trace"}, "angles\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Warning: cannot open the trace file /nonexistent-folder/t.trace: No such file or "
            "directory; no trace is kept\n");
  EXPECT_EQ(r.out, host({}, "angles\nexit\n").out);
}

// Appended, never replaced: two runs, two connects.
TEST(Trace, AppendsToAnExistingFile) {
  temp_dir dir;
  const std::string trace = dir.write("wire.trace", "");
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(host({"--trace", trace, "--port", "1=" + sim.path()}, "connect 1\nexit\n").status, 0);
  std::string versions;
  for (const trace_line& l : read_trace(trace))
    if (l.dir == '>') versions += l.bytes;
  EXPECT_EQ(versions, "\x03\nversion\n\x03\nversion\n");
}
