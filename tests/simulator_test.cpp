// The simulated device as a program: its options, how it stops, and `make run`'s
// script that puts it on COM1 for the utility.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_session.h"

namespace {

// The processes whose command line mentions text.
int processes_mentioning(const std::string& text) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (cmdline.find(text) != std::string::npos) ++found;
  }
  return found;
}

// What the run script left in the folder its TMPDIR pointed at.
std::vector<std::string> leftovers(const temp_dir& scratch) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tmp.", 0) == 0) names.push_back(name);
  }
  return names;
}

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string run_script_path() { return std::string(EXAMPLES_DIR) + "/../scripts/run-with-sim.sh"; }

std::string build_dir() {
  const std::string host = ZENTROHOST_PATH;
  return host.substr(0, host.rfind('/'));
}

// The run script in a process group of its own (so a signal reaches the
// script and the utility, not the simulator's own session), its input a
// pipe whose write end comes back in *input, its output and errors in the
// file output. The pid, or -1.
pid_t start_run_script(const temp_dir& scratch, const std::string& output, int* input) {
  const std::string tmpdir = "TMPDIR=" + scratch.path(), script = run_script_path(),
                    build = build_dir();
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    close(in[1]);
    execl("/usr/bin/env", "env", tmpdir.c_str(), "/bin/sh", script.c_str(), build.c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  if (pid < 0) {
    close(in[1]);
    return -1;
  }
  setpgid(pid, pid);
  *input = in[1];
  return pid;
}

TEST(simulator_test, it_stops_when_told_and_refuses_unknown_options) {
  sim_session told;
  ASSERT_TRUE(told.ok());
  EXPECT_EQ(told.quit(), 0);

  const program_result typo = run_program({ZENTROSIM_PATH, "--line-rat"}, "");
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(typo.err, "zentrosim: unknown option --line-rat\n");
  const program_result no_value = run_program({ZENTROSIM_PATH, "--rate"}, "");
  EXPECT_EQ(no_value.status, 2);
  EXPECT_EQ(no_value.err, "zentrosim: option --rate needs BAUD\n");

  // Each side's options are listed under the command that starts it.
  const program_result help = run_program({ZENTROSIM_PATH, "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("After \"serialtest\":\n  --serialtest-silent"), std::string::npos);
}

// Run as `make run` runs it, outside the test runner (which would end any
// process left behind by itself and so hide one).
TEST(simulator_test, the_run_script_gives_the_utility_a_device_on_com1_and_stops_it) {
  const std::string script = run_script_path();
  temp_dir scratch;  // the script's own files go here, so its simulator can be told apart
  const std::string input = scratch.write("input", "connect 1\nbaud 9600\nserialtest 1\n");
  const std::string output = scratch.path() + "/output";
  const std::string command = "TMPDIR=" + scratch.path() + " timeout 20 /bin/sh " + script + " " +
                              build_dir() + " <" + input + " >" + output + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(processes_mentioning(scratch.path() + "/tmp."), 0);
  EXPECT_EQ(leftovers(scratch), std::vector<std::string>());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the end of standard input is an ordinary exit
  const std::string out = file_contents(output);
  EXPECT_NE(out.find("Connecting at 19200...\n\aConnected at 19200\n"
                     "Command> Connecting at 9600...\n\aConnected at 9600\n"
                     "Command> .\nSerial test passed: wrote 63 characters\n"),
            std::string::npos)
      << out;
}

// Ctrl-C at a terminal: SIGINT to the whole foreground group. The utility
// gives a fresh prompt and the simulator, in a session of its own, stays;
// when the operator then leaves, the script stops the simulator, shows what
// a download left and removes its folder.
TEST(simulator_test, the_run_script_survives_ctrl_c_and_cleans_up) {
  struct interrupt_case {
    const char* name;
    std::string input;    // sent before the interrupt, with the pipe kept open
    std::size_t prompts;  // prompts to wait for, the last one idle
    bool summary;
  };
  const interrupt_case cases[] = {
      {"at the first prompt", "", 1, false},
      {"after a download", "connect 1\ndownload\ny\ny\n", 3, true},
  };
  for (const interrupt_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir scratch;
    const std::string output = scratch.path() + "/output";
    int input = -1;
    const pid_t pid = start_run_script(scratch, output, &input);
    ASSERT_GE(pid, 0);
    ASSERT_EQ(write(input, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    std::string out;
    const auto prompts = [&] {
      std::size_t n = 0;
      for (std::size_t at = out.find("Command> "); at != std::string::npos;
           at = out.find("Command> ", at + 1))
        ++n;
      return n;
    };
    for (int tries = 0; tries < 200 && prompts() < c.prompts; ++tries) {
      usleep(50000);
      out = file_contents(output);
    }
    EXPECT_EQ(prompts(), c.prompts) << out;
    usleep(300000);  // into the wait for a line, as an operator's key comes
    kill(-pid, SIGINT);
    for (int tries = 0; tries < 200 && prompts() < c.prompts + 1; ++tries) {
      usleep(50000);
      out = file_contents(output);
    }
    EXPECT_EQ(prompts(), c.prompts + 1) << out;
    // The simulator outlived the Ctrl-C: the device still answers.
    const std::string again = "connect 1\ndisconnect\n";
    ASSERT_EQ(write(input, again.data(), again.size()), static_cast<ssize_t>(again.size()));
    for (int tries = 0; tries < 200 && prompts() < c.prompts + 3; ++tries) {
      usleep(50000);
      out = file_contents(output);
    }
    EXPECT_NE(out.find("\aConnected at 19200\nCommand> Disconnected\n"), std::string::npos) << out;
    close(input);
    int status = 0;
    for (int tries = 0; tries < 200 && waitpid(pid, &status, WNOHANG) == 0; ++tries) usleep(50000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the script outlived the end of its input by 10 s";
    }
    out = file_contents(output);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(processes_mentioning(scratch.path() + "/tmp."), 0);
    EXPECT_EQ(leftovers(scratch), std::vector<std::string>());
    const std::size_t held = out.find("\nThe simulated Zentrovane now holds:\n");
    EXPECT_EQ(held != std::string::npos, c.summary) << out;
    if (c.summary) {
      EXPECT_NE(out.find("Station Call\tNOTSET", held), std::string::npos) << out;
    }
  }
}

// A run script killed outright runs no trap: its simulator, in a session of
// its own, must still not outlive it.
TEST(simulator_test, a_killed_run_script_takes_its_simulator_with_it) {
  temp_dir scratch;
  const std::string output = scratch.path() + "/output";
  int input = -1;
  const pid_t pid = start_run_script(scratch, output, &input);
  ASSERT_GE(pid, 0);
  const std::string sim_mark = scratch.path() + "/tmp.";
  for (int tries = 0; tries < 200 && file_contents(output).find("Command> ") == std::string::npos;
       ++tries)
    usleep(50000);
  EXPECT_EQ(processes_mentioning(sim_mark), 1) << file_contents(output);
  kill(-pid, SIGKILL);  // the script and the utility, not the simulator's own session
  waitpid(pid, nullptr, 0);
  close(input);
  for (int tries = 0; tries < 100 && processes_mentioning(sim_mark) > 0; ++tries) usleep(50000);
  EXPECT_EQ(processes_mentioning(sim_mark), 0) << "the simulator outlived its script by 5 s";
}

}  // namespace

namespace {

// The simulator's line opened as the utility opens it: raw, at 19200.
int open_line(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t = {};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B19200);
  cfsetospeed(&t, B19200);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Writes bytes, then reads until count bytes came or wait_ms passed; how
// long the first of them took comes back in *took_ms.
std::string exchange(int fd, const std::string& bytes, std::size_t count, int wait_ms,
                     long* took_ms = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "";
  std::string got;
  const auto deadline = start + std::chrono::milliseconds(wait_ms);
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    if (got.empty() && took_ms != nullptr)
      *took_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

// The loader through its line, closed and opened again mid-update as ser2net
// does between connections: it keeps its place and its memory, answers a
// data record after its flash write and every second line later still, and
// after the end-of-file record either answers a record sent again and hands
// the next command to the console, or has started the firmware and answers
// no record at all.
TEST(simulator_test, the_loader_keeps_its_place_and_memory_through_a_closed_line) {
  const struct {
    bool start_after_eof;
    std::string eof_again;  // the answer to the end-of-file record sent again
  } cases[] = {{false, "\x06"}, {true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_after_eof ? "--fw-start-after-eof" : "the loader stays");
    temp_dir dir;
    const std::string image = dir.path() + "/image.txt";
    std::vector<std::string> args = {"--fw-image", image,   "--fw-write-ms", "150",
                                     "--fw-slow",  "2:400", "--fw-reset-ms", "50"};
    if (c.start_after_eof) args.push_back("--fw-start-after-eof");
    sim_session sim(args);
    ASSERT_TRUE(sim.ok());
    int fd = open_line(sim.path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "reset\n", 1, 2000), "\x05");
    EXPECT_EQ(exchange(fd, "\x16", 1, 1000), "\x06");
    EXPECT_EQ(exchange(fd, "ZeTrVa1.0", 1, 1000), "\x06");
    long took = -1;
    EXPECT_EQ(exchange(fd, ":02000004000AF0\r", 1, 2000, &took), "\x06");  // no write
    EXPECT_LT(took, 100);
    EXPECT_EQ(exchange(fd, ":0400000001020304F2\r", 1, 2000, &took), "\x06");  // line 2: slow
    EXPECT_GE(took, 540);
    EXPECT_LT(took, 1200);
    close(fd);
    usleep(100000);
    fd = open_line(sim.path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, ":0400100001020304E2\r", 1, 2000, &took), "\x06");  // a write
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 500);
    EXPECT_EQ(exchange(fd, ":00000001FF\r", 1, 2000), "\x06");  // line 4: slow, no write
    EXPECT_EQ(file_contents(image), "000A0000 01020304\n000A0010 01020304\n");
    EXPECT_EQ(exchange(fd, ":00000001FF\r", 1, 700), c.eof_again);
    const std::string console = exchange(fd, "\x03version\n", 64, 1500);
    EXPECT_NE(console.find("APRS Digipeater Version"), std::string::npos) << console;
    close(fd);
  }
}
