// The prompt on a terminal, driven through a pseudo-terminal as a person's
// keyboard would: in-line editing, history recall within a session and from
// the history file of an earlier one, Tab completion of commands and file
// names (a folder's with a '/' to go on into it), and the device a COM
// number stands for when it will not open.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string ANGLES_TEXT = "Colon, Dotted and DMC formats for Angles";
const std::string UP = "\x1b[A";
const std::string LEFT = "\x1b[D";

// zentrohost on the slave side of a new pseudo-terminal, its controlling
// terminal; the test types on the master and reads the screen's bytes.
class terminal_session {
 public:
  explicit terminal_session(const std::vector<std::pair<std::string, std::string>>& env) {
    winsize size = {24, 100, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      setenv("TERM", "xterm", 1);
      execl(ZENTROHOST_PATH, ZENTROHOST_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~terminal_session() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return pid_ > 0; }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads until the screen has shown `count` prompts in all, or 10 seconds.
  bool wait_for_prompts(int count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (prompts() < count && std::chrono::steady_clock::now() < give_up) read_some(100);
    return prompts() >= count;
  }

  // The exit status once the program has ended, -1 when it does not in time.
  int wait_for_exit() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      read_some(100);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);  // a hung-up master polls ready at once
    }
    return -1;
  }

  const std::string& screen() const { return screen_; }

  int count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = screen_.find(text); at != std::string::npos;
         at = screen_.find(text, at + 1))
      ++n;
    return n;
  }

 private:
  int prompts() const { return count("Command> "); }
  void read_some(int wait_ms) {
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(LineEditing, EditingHistoryAndCompletionAtATerminal) {
  temp_dir home;
  const std::string state = home.path() + "/state";
  const std::string files = home.path() + "/files";
  ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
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
