// The Windows program under Wine against the simulated device.
//
// Each script runs twice, each time against a fresh simulator: once with the
// native program (COM3 mapped through ZENTROVANE_COM3) and once with
// zentrohost.exe under Wine, COM3 being a link in the Wine prefix's dosdevices
// to the simulator's pseudo-terminal. Both runs must print the same and send
// the device the same bytes. Texts of the system's error messages differ
// between the systems and are compared by their frame only.
//
// Run by scripts/test-windows.sh, which sets up the Wine prefix and passes
// ZENTROHOST_EXE (the program) and WINE_COMMAND (the wine launcher); not part
// of ctest. COM1 and COM2 are left alone: Wine's mount manager rewrites their
// links to the machine's own serial ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_program.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The port of the prefix's dosdevices that the program opens as "COMn".
std::filesystem::path dos_device(int com) {
  return std::filesystem::path(env_text("WINEPREFIX")) / "dosdevices" /
         ("com" + std::to_string(com));
}

// Points COMn at the simulator's line, put in raw mode first: Wine opens the
// line as it finds it, and a cooked line would turn the 0x03 the utility
// sends into a signal.
bool map_port(int com, const std::string& pty) {
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  termios t;
  bool raw = tcgetattr(fd, &t) == 0;
  if (raw) {
    cfmakeraw(&t);
    raw = tcsetattr(fd, TCSANOW, &t) == 0;
  }
  ::close(fd);
  std::error_code ec;
  std::filesystem::remove(dos_device(com), ec);
  std::filesystem::create_symlink(pty, dos_device(com), ec);
  return raw && !ec;
}

program_result run_exe(const std::string& input, double time_limit_s = 60.0,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
  run_options options;
  options.env = {{"WINEDEBUG", "-all"}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.time_limit_s = time_limit_s;
  return run_program({env_text("WINE_COMMAND"), env_text("ZENTROHOST_EXE")}, input, options);
}

// Replaces the system's text at the end of the messages that carry one by
// "<system text>"; notes whether each such text ended in a carriage return.
struct masked {
  std::string text;
  int system_texts = 0;
  int ending_in_cr = 0;
};

// The firmware progress line counts calendar seconds, which two runs need
// not share: its times are masked, the layout around them is kept.
std::string mask_progress_times(const std::string& out) {
  static const std::regex times("\r *[0-9]+s TTC +[0-9]+s");
  return std::regex_replace(out, times, "\r<t>s TTC <t>s");
}

masked mask_system_texts(const std::string& out) {
  static const std::regex carrier(
      "^(\a\aError: (cannot open COM port|could not .* for port|wrote .* on port|"
      "could not read on COM port) [^:]*: )([^\n]*)$");
  masked m;
  std::istringstream in(mask_progress_times(out));
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_match(line, match, carrier)) {
      ++m.system_texts;
      std::string text = match[3];
      if (!text.empty() && text.back() == '\r') ++m.ending_in_cr;
      line = std::string(match[1]) + "<system text>";
    }
    m.text += line;
    if (!in.eof()) m.text += '\n';
  }
  return m;
}

struct script_case {
  const char* what;
  std::vector<std::string> sim_args;
  std::string input;
};

struct both_runs {
  program_result native, wine;
  std::string native_received, wine_received;
};

both_runs run_both(const script_case& c) {
  both_runs b;
  {
    sim_session sim(c.sim_args);
    EXPECT_TRUE(sim.ok());
    run_options options;
    options.env.push_back({"ZENTROVANE_COM4", "/nonexistent/zentro-com4"});
    b.native = sim.run_host(c.input, 3, options);
    b.native_received = sim.received();
  }
  {
    sim_session sim(c.sim_args);
    EXPECT_TRUE(sim.ok());
    EXPECT_TRUE(map_port(3, sim.path()));
    b.wine = run_exe(c.input);
    b.wine_received = sim.received();
  }
  return b;
}

class wine_e2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(env_text("ZENTROHOST_EXE").empty()) << "ZENTROHOST_EXE is not set";
    ASSERT_FALSE(env_text("WINE_COMMAND").empty()) << "WINE_COMMAND is not set";
    ASSERT_FALSE(env_text("WINEPREFIX").empty()) << "WINEPREFIX is not set";
    std::error_code ec;
    std::filesystem::remove(dos_device(4), ec);  // COM4 stays a port that does not exist
  }
};

TEST_F(wine_e2e, scripts_print_and_send_the_same_as_the_native_program) {
  const std::string examples = EXAMPLES_DIR;
  const std::string files =
      "configure " + examples + "/station.cfg\nrules " + examples + "/filter.rul\n";
  temp_dir dir;
  const std::string firmware =
      dir.write("fw.hex", ":0400000001020304F2\r\n:0400040005060708DE\r\n:00000001FF\r\n");
  const script_case cases[] = {
      {"console only: binary output, no CR added", {}, "help\nangles\ndconfigure\n"},
      {"files in text mode",
       {},
       "configure " + examples + "/station.cfg\nrules " + examples +
           "/filter.rul\ndrules\ndeditpath\nexit\n"},
      // Under Windows CON is the console and NUL the null device: both are
      // refused like a directory, not read.
      {"names that are no regular file",
       {},
       "configure " + dir.path() + "\nrules CON\nconfigure NUL\nrules /nonexistent/x.rul\nexit\n"},
      {"connect and disconnect", {}, "connect 3\nconnect 3\ndisconnect\nexit\n"},
      // Each baud change sends the device its new rate just before the port is
      // opened again: the purge of that open must not lose the command.
      {"baud changes and serial tests on a timed line",
       {"--line-rate"},
       "connect 3\nserialtest 1\nbaud 9600\nserialtest 1\nbaud 57600\nbaud 4800\nbaud 38400\n"
       "serialtest 1\nbaud 19200\ndisconnect\nconnect 3 4800\nexit\n"},
      {"NULs in the reply are dropped",
       {"--banner", "\\r\\n\\0\\xff\\0Zentrovane\\x80 Version 2.83\\r\\nZentro> "},
       "connect 3\nexit\n"},
      {"a reply split in two bursts", {"--banner-gap", "300", "--version", "2.84"}, "connect 3\n"},
      {"a version too old", {"--version", "2.9"}, "connect 3\n"},
      {"a device that stops echoing", {"--echo-stop-after", "30"}, "connect 3\nserialtest 2\n"},
      {"a port that does not exist", {}, "connect 4 9600\nexit\n"},
      // About the packet sent again: the device keeps its rate after it.
      {"a download with a packet sent again",
       {"--nak-packet", "3", "--naks", "1", "--fixed-rate"},
       files + "connect 3 19200\ndownload\nconnect 3 38400\ndisconnect\nexit\n"},
      {"a firmware update with a record sent again",
       {"--fw-replies", "2:12"},
       "firmware 3 " + firmware + "\ny\n\nconnect 3\nexit\n"},
  };
  for (const script_case& c : cases) {
    SCOPED_TRACE(c.what);
    const both_runs b = run_both(c);
    EXPECT_FALSE(b.wine.timed_out);
    const masked native = mask_system_texts(b.native.out);
    const masked wine = mask_system_texts(b.wine.out);
    EXPECT_EQ(wine.text, native.text);
    // The system's texts keep their CR LF ending; nothing else gains a CR.
    EXPECT_EQ(wine.ending_in_cr, wine.system_texts);
    EXPECT_EQ(b.wine.err, b.native.err);
    EXPECT_EQ(b.wine.status, b.native.status);
    EXPECT_EQ(b.wine_received, b.native_received);
  }
}

// The read windows come from the port's time-outs: a silent device costs the
// same under Windows as natively, 110 ms of drain and 2010 ms for the reply.
TEST_F(wine_e2e, a_silent_device_costs_the_read_windows) {
  using clock = std::chrono::steady_clock;
  const auto ms_since = [](clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
  };
  auto start = clock::now();
  run_exe("exit\n");
  const long long baseline = ms_since(start);

  sim_session sim({"--no-prompt", "--banner", ""});
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(map_port(3, sim.path()));
  start = clock::now();
  const program_result r = run_exe("connect 3\nexit\n");
  const long long took = ms_since(start) - baseline;
  EXPECT_NE(r.out.find("Error: did not receive the Zentrovane prompt!"), std::string::npos);
  EXPECT_GE(took, 2120 - 250) << "baseline " << baseline << " ms";
  EXPECT_LT(took, 2120 + 1500) << "baseline " << baseline << " ms";
}

// The exe over Winsock reaches ser2net in front of the simulated device by
// rfc2217:// (named directly and through ZENTROVANE_COM5): the connect and a
// download give the device the bytes the native program gives it.
TEST_F(wine_e2e, rfc2217_through_ser2net_like_the_native_program) {
  ASSERT_FALSE(ser2net_path().empty()) << "ser2net is missing: scripts/install-deps.sh test";
  const std::string script =
      "connect 5 19200\ndisconnect\nconfigure " EXAMPLES_DIR "/station.cfg\nrules " EXAMPLES_DIR
      "/filter.rul\nconnect URL 19200\ndownload\nexit\n";
  auto with_url = [&script](const std::string& url) {
    std::string text = script;
    text.replace(text.find("URL"), 3, url);
    return text;
  };
  std::string received[2];
  program_result runs[2];
  for (int wine = 0; wine < 2; ++wine) {
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    ser2net_server server(sim.path());
    ASSERT_TRUE(server.ok());
    const std::vector<std::pair<std::string, std::string>> env = {
        {"ZENTROVANE_COM5", server.rfc2217()}};
    run_options native;
    native.env = env;
    runs[wine] = wine ? run_exe(with_url(server.rfc2217()), 60, env)
                      : run_program({ZENTROHOST_PATH}, with_url(server.rfc2217()), native);
    received[wine] = sim.received();
  }
  for (const program_result& r : runs) {
    EXPECT_NE(r.out.find("Network round trip to 127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Downloading Rules succeeded\nDisconnected\n"), std::string::npos)
        << r.out;
  }
  EXPECT_EQ(received[1], received[0]);
}

// Statically linked: the program names no DLL of the compiler's runtime.
TEST_F(wine_e2e, the_program_needs_no_runtime_dlls) {
  std::ifstream in(env_text("ZENTROHOST_EXE"), std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), 1000u);
  EXPECT_EQ(image.compare(0, 2, "MZ"), 0);
  for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
    EXPECT_EQ(image.find(dll), std::string::npos) << dll;
}

// "ports" asks SetupAPI, then the DOS device names: under Wine that runs
// through both (its SetupAPI knows no Ports class devices), and every port it
// lists is a COM name with what stands behind it.
TEST_F(wine_e2e, ports_lists_com_names) {
  const program_result r = run_exe("ports\nexit\n");
  EXPECT_EQ(r.status, 0);
  const std::size_t start = r.out.find("Command> ") + 9;
  const std::string listing = r.out.substr(start, r.out.rfind("Command> ") - start);
  if (listing == "No serial ports found.\n") return;
  std::istringstream in(listing);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("Port   Device", 0), 0u) << listing;
  while (std::getline(in, line)) {
    if (line.rfind("\"connect\"", 0) == 0) break;
    EXPECT_EQ(line.rfind("COM", 0), 0u) << listing;
  }
}

// Ctrl-C is the console's control event under Windows. Where Wine turns the
// terminal's SIGINT into that event, the program behaves as natively: a fresh
// prompt, and a cancelled connect that frees the port.
TEST_F(wine_e2e, ctrl_c_at_the_prompt_and_in_a_command) {
  sim_session sim({"--banner", ""});
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(map_port(3, sim.path()));
  live_program host({env_text("WINE_COMMAND"), env_text("ZENTROHOST_EXE")},
                    {{"WINEDEBUG", "-all"}});
  ASSERT_TRUE(host.wait_for("Command> ", 30)) << host.out();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into its wait for a line
  host.signal(SIGINT);
  if (!host.wait_for("Command> \nCommand> ", 5)) {
    host.finish(5);
    GTEST_SKIP() << "Wine cannot show: Ctrl-C (this Wine does not turn SIGINT into the "
                    "console's Ctrl-C event for the program)";
  }
  host.send("connect 3\n");
  ASSERT_TRUE(host.wait_for("Connecting at 19200...\n", 10)) << host.out();
  host.signal(SIGINT);
  EXPECT_TRUE(host.wait_for("Interrupted: connect cancelled, port COM3 closed", 10)) << host.out();
  host.send("exit\n");
  EXPECT_EQ(host.finish(10), 0);
}

// What Wine cannot show; each is covered on Linux or needs real Windows.
TEST_F(wine_e2e, exclusive_open) {
  GTEST_SKIP() << "Wine cannot show: exclusive open (Wine lets a second program open a COM port "
                  "opened with share mode 0)";
}

TEST_F(wine_e2e, nul_stripping_by_the_driver) {
  GTEST_SKIP() << "Wine cannot show: NUL stripping by the driver (Wine ignores fNull; the "
                  "program's own stripping is shown above)";
}

TEST_F(wine_e2e, non_standard_rates) {
  GTEST_SKIP() << "Wine cannot show: non-standard rates (a pseudo-terminal has no serial "
                  "driver to run or refuse a rate outside the termios table)";
}

TEST_F(wine_e2e, errors_on_hang_up) {
  GTEST_SKIP() << "Wine cannot show: errors on hang-up (a read on a line whose other end has "
                  "gone returns no bytes instead of failing)";
}

}  // namespace
