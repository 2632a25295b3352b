// The installed bash completion, as an operator meets it: the build is
// installed into a scratch prefix, an interactive bash with Debian's
// bash-completion finds the completions there by the command's name (as
// for any installed package), and Tab offers the words checked here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "terminal_session.h"

namespace {

constexpr const char* LOADER = "/usr/share/bash-completion/bash_completion";

// Types keys and waits until the screen shows every text once more.
bool shows(terminal_session& term, const std::string& keys, const std::vector<std::string>& texts) {
  std::vector<int> before;
  for (const std::string& t : texts) before.push_back(term.count(t));
  term.type(keys);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!term.wait_for(texts[i], before[i] + 1, 10)) return false;
  return true;
}

}  // namespace

TEST(BashCompletion, OptionsPortsAndFilesFromTheInstalledScripts) {
  if (access(LOADER, R_OK) != 0) GTEST_SKIP() << LOADER << " is missing (Debian: bash-completion)";
  temp_dir scratch;
  const std::string stage = scratch.path() + "/stage";
  const program_result installed =
      run_program({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", stage}, "");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* name : {"zentrohost", "zentrosim"})
    ASSERT_EQ(access((stage + "/share/bash-completion/completions/" + name).c_str(), R_OK), 0)
        << name;
  temp_dir dummy;  // a folder of its own for the file names offered
  const std::string dir = dummy.path();
  dummy.write("wire.trace", "");
  dummy.write("ttyUSB7", "");

  terminal_session term({{"HOME", scratch.path()},
                         {"PATH", stage + "/bin:/usr/bin:/bin"},
                         {"XDG_DATA_DIRS", stage + "/share"},
                         {"INPUTRC", "/dev/null"},
                         {"PS1", "$ "}},
                        {"/bin/bash", "--norc", "--noprofile", "-i"});
  ASSERT_TRUE(term.ok());
  ASSERT_TRUE(shows(term,
                    std::string(". ") + LOADER +
                        "; bind 'set show-all-if-ambiguous on'; bind 'set bell-style none';"
                        " bind 'set completion-query-items 1000'; echo lo''aded\r",
                    {"loaded"}))
      << term.screen();

  // What is typed, then the words the screen must show after the Tab;
  // Ctrl-U clears the line for the next.
  const struct {
    std::string typed;
    std::vector<std::string> offered;
  } cases[] = {
      {"zentrohost --", {"--port", "--exit-on-error", "--trace", "--reconnect-minutes", "--help",
                          "--version"}},
      {"zentrohost --ex", {"zentrohost --exit-on-error "}},
      {"zentrohost --trace " + dir + "/wi", {"--trace " + dir + "/wire.trace "}},
      {"zentrohost --trace=" + dir + "/wi", {"--trace=" + dir + "/wire.trace "}},
      {"zentrohost --port 1", {"1=", "10=", "19="}},
      {"zentrohost --port 20", {"--port 20="}},
      {"zentrohost --port 3=", {"rfc2217://", "socket://"}},
      {"zentrohost --port 3=rf", {"--port 3=rfc2217://"}},
      {"zentrohost --port 3=" + dir + "/tty", {"--port 3=" + dir + "/ttyUSB7 "}},
      {"zentrosim --fw-re", {"--fw-reset-ms", "--fw-replies"}},
      {"zentrosim --line-", {"zentrosim --line-rate "}},
      {"zentrosim --rate 96", {"--rate 9600 "}},
      {"zentrosim --log " + dir + "/wi", {"--log " + dir + "/wire.trace "}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(shows(term, c.typed + "\t", c.offered)) << c.typed << "\n" << term.screen();
    term.type("\x15");
  }
  term.type("exit\r");
  EXPECT_EQ(term.wait_for_exit(10), 0) << term.screen();
}
