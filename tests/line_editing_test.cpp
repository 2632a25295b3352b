// The prompt on a terminal, driven through a pseudo-terminal as a person's
// keyboard would: in-line editing, history recall within a session and from
// the history file of an earlier one, Tab completion of commands and file
// names (a folder's with a '/' to go on into it), and the device a COM
// number stands for when it will not open, a rate to try when the device
// gives no answer at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_session.h"
#include "terminal_session.h"

namespace {

const std::string ANGLES_TEXT = "Colon, Dotted and DMC formats for Angles";
const std::string UP = "\x1b[A";
const std::string LEFT = "\x1b[D";

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// The C library's readdir of 32-bit offsets, which this build (with 64-bit
// offsets) otherwise never calls.
extern "C" dirent* readdir_short_offsets(DIR* dir) __asm__("readdir");
#endif

// Whether a library built without large-file offsets (the armhf libedit
// behind file name completion) can list dir. Under qemu-user a 64-bit kernel
// gives the emulator the 64-bit offsets of a 64-bit program, and the 32-bit
// readdir fails with EOVERFLOW; a 32-bit program on the kernel itself gets
// offsets it fits.
bool short_offsets_list(const std::string& dir) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return true;
  errno = 0;
  while (readdir_short_offsets(d) != nullptr) {
  }
  const int error = errno;
  closedir(d);
  return error != EOVERFLOW;
#else
  (void)dir;
  return true;
#endif
}

}  // namespace

TEST(LineEditing, EditingHistoryAndCompletionAtATerminal) {
  temp_dir home;
  const std::string state = home.path() + "/state";
  const std::string files = home.path() + "/files";
  ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
  if (!short_offsets_list(files))
    GTEST_SKIP() << "file name completion lists directories with 32-bit offsets, which this "
                    "emulator cannot give (EOVERFLOW)";
  ASSERT_EQ(std::system(("cp " EXAMPLES_DIR "/station.cfg " + files + "/").c_str()), 0);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home.path()},
      {"XDG_STATE_HOME", state},
      {"ZENTROVANE_COM7", home.path() + "/no-such-tty"}};
  {
    terminal_session term(env);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.wait_for_prompts(1)) << term.screen();

    // A typo mended in place: three to the left, the missing letter in.
    term.type("anles" + LEFT + LEFT + LEFT + "g\r");
    ASSERT_TRUE(term.wait_for_prompts(2)) << term.screen();
    EXPECT_EQ(term.count(ANGLES_TEXT), 1) << term.screen();

    // Tab ends a command word that only one command begins with.
    term.type("dcon\t\r");
    ASSERT_TRUE(term.wait_for_prompts(3)) << term.screen();
    EXPECT_EQ(term.count("Station Call\tNOTSET"), 1) << term.screen();

    // Two up: past "dconfigure" to "angles" again.
    term.type(UP + UP + "\r");
    ASSERT_TRUE(term.wait_for_prompts(4)) << term.screen();
    EXPECT_EQ(term.count(ANGLES_TEXT), 2) << term.screen();

    // File names complete after configure.
    term.type("configure " + files + "/sta\t\r");
    ASSERT_TRUE(term.wait_for_prompts(5)) << term.screen();
    EXPECT_EQ(term.count("Configuration items processed 32"), 1) << term.screen();

    // On a terminal a port that will not open names its device.
    term.type("connect 7\r");
    ASSERT_TRUE(term.wait_for_prompts(6)) << term.screen();
    EXPECT_EQ(term.count("\tCOM7 is " + home.path() + "/no-such-tty"), 1) << term.screen();

    EXPECT_EQ(term.count("unknown command"), 0) << term.screen();
    term.type("exit\r");
    EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
  }

  const std::string history = state + "/zentrohost/history";
  struct stat st;
  ASSERT_EQ(stat(history.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((state + "/zentrohost").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string saved = file_text(history);
  // The file is libedit's own format; the commands are in it.
  for (const std::string line : {"angles", "dconfigure", "station.cfg", "exit"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;

  // The next session recalls the last one's lines: up brings back "exit".
  terminal_session next(env);
  ASSERT_TRUE(next.wait_for_prompts(1)) << next.screen();
  next.type(UP + "\r");
  EXPECT_EQ(next.wait_for_exit(), 0) << next.screen();
}

// Tab on a folder's name ends it with '/', so that the next Tab goes on
// inside it; a file's name is left as it is.
TEST(LineEditing, AFolderCompletesWithASlashAndTheNextTabGoesIn) {
  temp_dir home;
  const std::string folder = home.path() + "/examples";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  if (!short_offsets_list(folder))
    GTEST_SKIP() << "file name completion lists directories with 32-bit offsets, which this "
                    "emulator cannot give (EOVERFLOW)";
  ASSERT_EQ(std::system(("cp " EXAMPLES_DIR "/station.cfg " + folder + "/").c_str()), 0);
  terminal_session term({{"HOME", home.path()}, {"XDG_STATE_HOME", home.path() + "/state"}});
  ASSERT_TRUE(term.wait_for_prompts(1)) << term.screen();
  term.type("configure " + home.path() + "/exa\tsta\t\r");
  ASSERT_TRUE(term.wait_for_prompts(2)) << term.screen();
  EXPECT_EQ(term.count("Configuration items processed 32"), 1) << term.screen();
  EXPECT_EQ(term.count("Error"), 0) << term.screen();
  term.type("exit\r");
  EXPECT_EQ(term.wait_for_exit(), 0);
}

// A connect or rate change that gets nothing back at all names the rate
// tried and a command to try another, at a terminal; a piped session
// prints what it always did. Noise back is no silence: no hint.
TEST(LineEditing, SilenceBringsARateToTryAtATerminalOnly) {
  const std::string script = "connect 1\nconnect 2\nbaud 9600\nconnect 3\n";
  const std::string connect_hint =
      "\tNo answer at all at 19200 baud: the device may run at another rate; try e.g. "
      "connect 1 9600";
  const std::string baud_hint =
      "\tNo answer at all at 9600 baud: the device may run at another rate; try e.g. "
      "connect COM2 19200";
  for (const bool at_terminal : {true, false}) {
    SCOPED_TRACE(at_terminal ? "at a terminal" : "piped");
    temp_dir home;
    sim_session silent({"--banner", "", "--no-prompt"});
    sim_session no_prompt({"--no-prompt"});
    sim_session other_rate({"--rate", "9600"});
    ASSERT_TRUE(silent.ok() && no_prompt.ok() && other_rate.ok());
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", home.path()},
        {"XDG_STATE_HOME", home.path() + "/state"},
        {"ZENTROVANE_COM1", silent.path()},
        {"ZENTROVANE_COM2", no_prompt.path()},
        {"ZENTROVANE_COM3", other_rate.path()}};
    if (!at_terminal) {
      run_options piped;
      piped.env = env;
      const program_result r = run_host(script, piped);
      EXPECT_EQ(r.out.find("No answer"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Command> Connecting at 19200...\n\n\a\aError: did not receive the "
                           "Zentrovane prompt!\nExpected: Zentrovane\nGot: length 0 (0x0):\n"
                           "Command> "),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("Command> Connecting at 9600...\n\a\aError: did not receive the "
                           "Zentrovane prompt!\nCommand> "),
                std::string::npos)
          << r.out;
      continue;
    }
    terminal_session term(env);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.wait_for_prompts(1)) << term.screen();
    int prompts = 1;
    for (std::size_t at = 0, end; (end = script.find('\n', at)) != std::string::npos;
         at = end + 1) {
      term.type(script.substr(at, end - at) + "\r");
      ASSERT_TRUE(term.wait_for_prompts(++prompts)) << term.screen();
    }
    EXPECT_EQ(term.count(connect_hint), 1) << term.screen();
    EXPECT_EQ(term.count(baud_hint), 1) << term.screen();
    EXPECT_EQ(term.count("No answer at all"), 2) << term.screen();  // not after the noise
    term.type("exit\r");
    EXPECT_EQ(term.wait_for_exit(), 0);
  }
}

// A history file that cannot be written is a warning; the session goes on.
TEST(LineEditing, AnUnwritableHistoryIsAWarning) {
  temp_dir home;
  const std::string blocked = home.write("state", "a file where the folder would go");
  terminal_session term({{"HOME", home.path()}, {"XDG_STATE_HOME", blocked}});
  ASSERT_TRUE(term.wait_for_prompts(1)) << term.screen();
  term.type("angles\r");
  ASSERT_TRUE(term.wait_for_prompts(2)) << term.screen();
  term.type("angles\r");
  ASSERT_TRUE(term.wait_for_prompts(3)) << term.screen();
  EXPECT_EQ(term.count("Warning: cannot write the history file " + blocked + "/zentrohost/history"),
            1)
      << term.screen();
  EXPECT_EQ(term.count(ANGLES_TEXT), 2);
  term.type("exit\r");
  EXPECT_EQ(term.wait_for_exit(), 0);
}
