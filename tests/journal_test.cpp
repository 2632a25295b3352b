// The journal of a stopped firmware update: what it keeps, how it is
// written (whole, for the user alone), and how a bad one is refused.
#include "journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "run_program.h"
#include "state_folder.h"

namespace {

// The journals of one test go to a state folder of its own.
struct state_home {
  temp_dir dir;
  state_home() { setenv("XDG_STATE_HOME", dir.path().c_str(), 1); }
  ~state_home() { unsetenv("XDG_STATE_HOME"); }
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Journal, KeptAsTheTransferGoesAndGoneWhenItSucceeds) {
  state_home home;
  const std::string port = "rfc2217://127.0.0.1:7001";
  journal_keeper keeper(port, "fw.hex", "0123456789abcdef", 516);
  keeper.reached(1);
  keeper.reached(2);  // within a quarter of a second: not written yet
  fw_journal j;
  std::string why;
  ASSERT_EQ(read_journal(port, &j, &why), journal_found::read) << why;
  EXPECT_EQ(j.next, 1u);
  keeper.reached(134, true);  // a stop writes the record exactly
  const std::string path = journal_path(port);
  EXPECT_EQ(path.rfind(home.dir.path() + "/zentrohost/firmware-", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat((path + ".new").c_str(), &st), 0);  // no temporary left behind

  ASSERT_EQ(read_journal(port, &j, &why), journal_found::read) << why;
  EXPECT_EQ(j.port, port);
  EXPECT_EQ(j.file, "fw.hex");
  EXPECT_EQ(j.hash, "0123456789abcdef");
  EXPECT_EQ(j.total, 516u);
  EXPECT_EQ(j.next, 134u);
  EXPECT_GT(j.time, 0);

  const auto listed = stopped_updates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].next, 134u);
  // Another port word keeps a journal of its own.
  journal_keeper other("COM1", "fw.hex", "0123456789abcdef", 516);
  other.reached(7, true);
  EXPECT_EQ(stopped_updates().size(), 2u);
  EXPECT_NE(journal_path("COM1"), path);

  keeper.finished();
  EXPECT_EQ(read_journal(port, &j, &why), journal_found::none);
  EXPECT_EQ(stopped_updates().size(), 1u);
}

// Whatever the file holds, reading it never resumes from something that is
// not a journal of this port, and never fails hard.
TEST(Journal, ABadJournalIsNamedNotTrusted) {
  state_home home;
  journal_keeper keeper("COM3", "fw.hex", "0123456789abcdef", 10);
  keeper.reached(4);
  const std::string path = journal_path("COM3");
  const std::string good = read_all(path);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"not JSON", "port=COM3\nnext=4\n"},
      {"an array", "[1, 2, 3]"},
      {"next past the total",
       R"({"port":"COM3","file":"f","hash":"h","total":10,"next":11,"time":1})"},
      {"next of 0", R"({"port":"COM3","file":"f","hash":"h","total":10,"next":0,"time":1})"},
      {"a negative total", R"({"port":"COM3","file":"f","hash":"h","total":-5,"next":1,"time":1})"},
      {"a number as text",
       R"({"port":"COM3","file":"f","hash":"h","total":"10","next":1,"time":1})"},
      {"another port's", R"({"port":"COM4","file":"f","hash":"h","total":10,"next":2,"time":1})"},
      {"binary", std::string("\0\xff\xfe{", 4)},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    fw_journal j;
    std::string why;
    EXPECT_EQ(read_journal("COM3", &j, &why), journal_found::unreadable) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
  fw_journal j;
  std::string why;
  EXPECT_EQ(read_journal("COM3", &j, &why), journal_found::read) << why;
}

// No state folder, or one that cannot be made: a warning, once, and the
// update goes on without.
TEST(Journal, AJournalThatCannotBeWrittenIsAWarning) {
  temp_dir dir;
  const std::string blocked = dir.write("file", "not a folder");
  setenv("XDG_STATE_HOME", blocked.c_str(), 1);
  const std::string path = journal_path("COM2");
  testing::internal::CaptureStdout();
  journal_keeper keeper("COM2", "fw.hex", "0123456789abcdef", 10);
  keeper.reached(1);
  keeper.reached(2);
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("XDG_STATE_HOME");
  EXPECT_FALSE(keeper.written());
  EXPECT_EQ(out, "\nWarning: cannot write the journal " + path + ": the update goes on.\n");
}
