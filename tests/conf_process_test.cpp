// The configuration file parser: each keyword's checks and stored value, the
// comment rule, the reading of awkward files, and what a run keeps or resets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "angles.h"
#include "baud_table.h"
#include "conf_rec.h"
#include "configuration.h"
#include "path_edit.h"
#include "rule_rec.h"
#include "run_program.h"

namespace {

// The configuration the runs fill, as a session holds it.
configuration conf;
// These three names are references into the one global configuration, and the tests read and set
// its fields through them; conf_load_defaults assigns a fresh value into that same object, so the
// references stay bound to it.
conf_record& conf_rec = conf.rec;
std::int32_t& digi_path_count = conf.digi_path_count;
bool& conf_processed = conf.processed;
// Value-initialising replaces every field, record and counters alike, so a case never sees a value
// left behind by an earlier case or test.
void conf_load_defaults() { conf = configuration{}; }

// The parser's return code and everything it printed to stdout while it ran.
struct outcome {
  int rc;
  std::string out;
};

// Runs the parser on a file and captures what it prints.
outcome configure(const std::string& path) {
  // Flushing before the capture keeps output already buffered out of it, and flushing after it
  // moves the parser's buffered output into it before it is collected; without either flush the
  // captured text could gain or lose lines.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  const int rc = conf_process(path.c_str(), conf);
  std::fflush(stdout);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Every "%F" in the pattern becomes the file name.
std::string expand(const std::string& pattern, const std::string& file) {
  // The search resumes after the inserted name, so a file name that itself contains "%F" is not
  // expanded again; for example "%F[1]" with "/tmp/t.cfg" gives "/tmp/t.cfg[1]".
  std::string s = pattern;
  for (std::size_t at = s.find("%F"); at != std::string::npos; at = s.find("%F", at + file.size()))
    s.replace(at, 2, file);
  return s;
}

// Each test gets its own temporary directory; run overwrites the same t.cfg with new contents each
// time, so file() names the path that the error messages quote.
class ConfProcess : public testing::Test {
 protected:
  void SetUp() override { conf_load_defaults(); }
  outcome run(const std::string& contents) { return configure(dir.write("t.cfg", contents)); }
  std::string file() const { return dir.path() + "/t.cfg"; }
  temp_dir dir;
};

// The whole output of a clean run that counted exactly one item.
const std::string done1 = "Configuration items processed 1\n";

// The field is a lambda read after the run, so it sees what the run stored; widening to 64 bits
// lets signed and unsigned fields of any width compare against one expected value.
struct stored_case {
  const char* lines;
  std::function<std::int64_t()> field;
  std::int64_t value;
};

// Numbers are taken in hex and octal as well ("ssid 010" is 8), a unique keyword prefix such as
// "HO" stands for host, and "328f" is feet stored as metres (328 ft gives 100) while "328 f", with
// a blank, stays 328; an icon packs its two characters high byte first ('/' 0x2F, '#' 0x23 give
// 0x2F23), and ';' is no comment there.
TEST_F(ConfProcess, StoresEachKeyword) {
  // widetotal needs its own widemax line because widetotal may not be below widemax, whose default
  // the refusals below show as 3; a second uitrace turns the first one back off to 0.
  const stored_case cases[] = {
      {"host 9600 # main port", [] { return std::int64_t{conf_rec.host_baud}; }, 9600},
      {"gps 4800", [] { return std::int64_t{conf_rec.gps_baud}; }, 4800},
      {"tnc,57600", [] { return std::int64_t{conf_rec.tnc_baud}; }, 57600},
      {"HO 115200", [] { return std::int64_t{conf_rec.host_baud}; }, 115200},
      {"ssid 0x0F", [] { return std::int64_t{conf_rec.ssid}; }, 15},
      {"ssid 010", [] { return std::int64_t{conf_rec.ssid}; }, 8},
      {"ssid 7;x", [] { return std::int64_t{conf_rec.ssid}; }, 7},
      {"altitude 328f", [] { return std::int64_t{conf_rec.altitude}; }, 100},
      {"altitude -100F", [] { return std::int64_t{conf_rec.altitude}; }, -30},
      {"altitude 328 f", [] { return std::int64_t{conf_rec.altitude}; }, 328},
      {"altitude 0x10", [] { return std::int64_t{conf_rec.altitude}; }, 16},
      {"altitude -12", [] { return std::int64_t{conf_rec.altitude}; }, -12},
      {"altitude high", [] { return std::int64_t{conf_rec.altitude}; }, 0},
      {"havegps y", [] { return std::int64_t{conf_rec.have_gps}; }, 1},
      {"havegps p", [] { return std::int64_t{conf_rec.have_gps}; }, 0},
      {"log n", [] { return std::int64_t{conf_rec.log_port}; }, 0},
      {"dropmangled 0", [] { return std::int64_t{conf_rec.drop_mangled}; }, 0},
      {"haltonerr True", [] { return std::int64_t{conf_rec.halt_on_error}; }, 1},
      {"fixvalid f", [] { return std::int64_t{conf_rec.fix_valid}; }, 0},
      {"nsr enable", [] { return std::int64_t{conf_rec.nsr}; }, 1},
      {"relaydrop on", [] { return std::int64_t{conf_rec.relay_drop}; }, 0},
      {"relaydrop 1", [] { return std::int64_t{conf_rec.relay_drop}; }, 1},
      {"nonaprs Pass", [] { return std::int64_t{conf_rec.nonaprs}; }, 1},
      {"widemax 6", [] { return std::int64_t{conf_rec.wide_max}; }, 6},
      {"widemax 2\nwidetotal 2", [] { return std::int64_t{conf_rec.wide_total}; }, 2},
      {"widetotal 5", [] { return std::int64_t{conf_rec.wide_total}; }, 5},
      {"dupewin 5", [] { return std::int64_t{conf_rec.dupe_window}; }, 5},
      {"dupewin 500", [] { return std::int64_t{conf_rec.dupe_window}; }, 500},
      {"ratelimcall 65535", [] { return std::int64_t{conf_rec.call_rate_limit}; }, 65535},
      {"beacon 0", [] { return std::int64_t{conf_rec.beacon_interval}; }, 0},
      {"beacon 10", [] { return std::int64_t{conf_rec.beacon_interval}; }, 10},
      {"beacon 0x258", [] { return std::int64_t{conf_rec.beacon_interval}; }, 600},
      {"icon /#", [] { return std::int64_t{conf_rec.icon}; }, 0x2F23},
      {"icon \\&", [] { return std::int64_t{conf_rec.icon}; }, 0x5C26},
      {"icon 9;xyz", [] { return std::int64_t{conf_rec.icon}; }, 0x393B},
      {"uitrace", [] { return std::int64_t{conf_rec.uitrace}; }, 65535},
      {"uitrace\nuitrace", [] { return std::int64_t{conf_rec.uitrace}; }, 0},
      {"# a comment\n\n  \t\n,,\n/ x\n; y\nlog n\n", [] { return std::int64_t{conf_rec.log_port}; },
       0},
  };
  // Each case starts from defaults, so the cases do not depend on their order; only the count line
  // is looked for, because some of these lines also print a warning before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    conf_load_defaults();
    const outcome r = run(c.lines);
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("Configuration items processed "), std::string::npos) << r.out;
    EXPECT_EQ(c.field(), c.value);
  }
}

TEST_F(ConfProcess, StoresTexts) {
  // Call signs are stored in upper case.
  ASSERT_EQ(run("call n0abc").rc, 0);
  EXPECT_EQ(std::memcmp(conf_rec.station_call, "N0ABC\0\0", 8), 0);
  // Only the text and its terminator are written over the field.
  ASSERT_EQ(run("call ab").rc, 0);
  // The run started from the default "NOTSET" call, so writing "AB" and its terminator leaves
  // "SET" and the final NUL behind it in the 8-byte field.
  EXPECT_EQ(std::memcmp(conf_rec.station_call, "AB\0SET\0", 8), 0);

  ASSERT_EQ(run("controlcall n0call-15").rc, 0);
  EXPECT_STREQ(conf_rec.control_call, "N0CALL-15");

  ASSERT_EQ(run("bcomment Hello World, 73").rc, 0);
  EXPECT_STREQ(conf_rec.beacon_comment, "Hello World, 73");
  ASSERT_EQ(run("bcomment Hello/World").rc, 0);
  // A '/' starts a comment even inside the text, so the text ends before it.
  EXPECT_STREQ(conf_rec.beacon_comment, "Hello");
  // The text begins right after the one blank that ends the keyword.
  ASSERT_EQ(run("bcomment   two blanks\tgone").rc, 0);
  // The tab ends the text, while the leading blanks are kept.
  EXPECT_STREQ(conf_rec.beacon_comment, "  two blanks");
  ASSERT_EQ(run("bcomment " + std::string(60, 'x')).rc, 0);
  // Sixty characters are cut to 43, with the terminator in the 44th byte.
  EXPECT_EQ(std::string(conf_rec.beacon_comment), std::string(43, 'x'));
  EXPECT_EQ(conf_rec.beacon_comment[43], '\0');

  ASSERT_EQ(run("digipath wide1-1, wide2-1").rc, 0);
  EXPECT_EQ(digi_path_count, 2);
  // Each entry is an 8-byte slot, upper-cased; comparing 16 bytes checks the first two slots at
  // once.
  EXPECT_EQ(std::memcmp(conf_rec.digi_path[0], "WIDE1-1\0WIDE2-1\0", 16), 0);
  EXPECT_EQ(conf_rec.digi_path[2][0], '\0');

  ASSERT_EQ(run("digipath a1,b2 c3,,d4 , e5,f6,g7,h8,i9,j10").rc, 0);
  // Commas and blanks both separate entries and empty entries are skipped; ten are given and only
  // the first eight fit.
  EXPECT_EQ(digi_path_count, 8);
  EXPECT_EQ(std::string(conf_rec.digi_path[7], 2), "H8");

  // An 8-character entry fills its slot, with no terminator.
  ASSERT_EQ(run("digipath relay,abcdefgh,wide").rc, 0);
  // "ABCDEFGH" takes all eight bytes of its slot, so reading that slot as a C string runs on into
  // the next slot, "WIDE".
  EXPECT_EQ(std::memcmp(conf_rec.digi_path[1], "ABCDEFGHWIDE\0", 13), 0);

  ASSERT_EQ(run("digipath ,, ,").rc, 0);
  // A path made only of separators loads as no entries at all, not as an error.
  EXPECT_EQ(digi_path_count, 0);
}

TEST_F(ConfProcess, StoresPositions) {
  struct {
    const char* line;
    const char* lat;
    const char* lon;
  } cases[] = {
      {"position 45:22:33 -103:00:00", "45.375832", "-103.000000"},
      {"POS 39d23.7m33.9c,W75d30m", "39.404415", "-75.500000"},
      {"base\t45.22.64\t-38.33.379", "45.377335", "-38.556316"},
      {"lat 45:18:", "45.299999", "0.000000"},
      {"lon -103:00:00 # x", "0.000000", "-103.000000"},
      {"lat S12d30m", "-12.500000", "0.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    conf_load_defaults();
    const outcome r = run(c.line);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, done1);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(conf_rec.base_lat));
    EXPECT_STREQ(buf, c.lat);
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(conf_rec.base_lon));
    EXPECT_STREQ(buf, c.lon);
  }
}

// The expected code and the expected whole output of a refused file.
struct refused_case {
  const char* lines;
  int rc;
  const char* out;  // "%F" stands for the file name
};

// Keyword faults give -7; a missing argument gives -11 when the line simply ends and -8 when the
// argument stands only inside a comment; a non-number is read as 0 and that 0 is what the message
// reports; every message quotes the file, the line number in brackets and the whole line.
TEST_F(ConfProcess, RefusesWithMessageAndCode) {
  const refused_case cases[] = {
      // Keywords: prefixes naming none or several.
      {"lo 10", -7, "\a\aError: %F[1]: Ambiguous command: lo: lo 10\n"},
      {"b 5", -7, "\a\aError: %F[1]: Ambiguous command: b: b 5\n"},
      {"widemaximum 3", -7, "\a\aError: %F[1]: command widemaximum invalid: widemaximum 3\n"},
      {"\n# c\nxyz", -7, "\a\aError: %F[3]: command xyz invalid: xyz\n"},
      // Missing arguments, and arguments only inside the comment.
      {"host", -11, "\a\aError: %F[1]: missing Baud argument: host\n"},
      {"host # 9600", -8, "\a\aError: %F[1]: missing Baud argument: host # 9600\n"},
      {"call ;N0CALL", -8, "\a\aError: %F[1]: missing Call Sign argument: call ;N0CALL\n"},
      {"ssid", -11, "\a\aError: %F[1]: missing SSID argument: ssid\n"},
      {"altitude /3", -8, "\a\aError: %F[1]: missing Altitude argument: altitude /3\n"},
      {"havegps", -11, "\a\aError: %F[1]: missing y | n argument: havegps\n"},
      {"nonaprs #y", -8, "\a\aError: %F[1]: missing y | n argument: nonaprs #y\n"},
      {"widemax", -11, "\a\aError: %F[1]: missing n argument: widemax\n"},
      {"dupewin", -11, "\a\aError: %F[1]: missing seconds argument: dupewin\n"},
      {"beacon ; 600", -8, "\a\aError: %F[1]: missing seconds argument: beacon ; 600\n"},
      {"digipath", -11, "\a\aError: %F[1]: missing Digi Path argument: digipath\n"},
      {"digipath #wide1-1", -8,
       "\a\aError: %F[1]: missing Digi Path argument: digipath #wide1-1\n"},
      {"bcomment", -11, "\a\aError: %F[1]: missing Beacon Comment argument: bcomment\n"},
      {"controlcall", -11, "\a\aError: %F[1]: missing Control Call-SSID argument: controlcall\n"},
      {"lat", -11, "\a\aError: %F[1]: missing Station Latitude argument: lat\n"},
      {"position", -11, "\a\aError: %F[1]: missing Station Latitude argument: position\n"},
      {"position 45:00:00", -11,
       "\a\aError: %F[1]: missing Station Longitude argument: position 45:00:00\n"},
      {"position 45:00:00 # 9:00:00", -8,
       "\a\aError: %F[1]: missing Station Longitude argument: position 45:00:00 # 9:00:00\n"},
      // Values out of range or malformed.
      {"host 100", -11, "\a\aError: %F[1]: invalid Baud argument: 100: host 100\n"},
      {"host fast", -11,
       "get_baud: Error: invalid baud: 0\n"
       "\a\aError: %F[1]: invalid Baud argument: 0: host fast\n"},
      {"call N0CALL-1", -11,
       "\a\aError: %F[1]: invalid Call Sign argument: too long: call N0CALL-1\n"},
      {"ssid 16", -11, "\a\aError: %F[1]: invalid SSID argument range [0..15]: 16: ssid 16\n"},
      {"ssid -1", -11, "\a\aError: %F[1]: invalid SSID argument range [0..15]: -1: ssid -1\n"},
      {"ssid x", -11, "\a\aError: %F[1]: invalid SSID argument range [0..15]: 0: ssid x\n"},
      {"widemax 0", -11, "\a\aError: %F[1]: invalid n argument range [1..6]: 0: widemax 0\n"},
      {"widemax 7", -11, "\a\aError: %F[1]: invalid n argument range [1..6]: 7: widemax 7\n"},
      {"widetotal 2", -11,
       "\a\aError: %F[1]: invalid n argument 2 must be >= WIDEMAX: 3: widetotal 2\n"},
      {"widetotal 4\nwidemax 5", -11,
       "\a\aError: %F[2]: invalid n argument 5 must be <= WIDETOTAL: 4: widemax 5\n"},
      {"dupewin 4", -11,
       "\a\aError: %F[1]: invalid seconds argument range [5..500]: 4: dupewin 4\n"},
      {"dupewin 501", -11,
       "\a\aError: %F[1]: invalid seconds argument range [5..500]: 501: dupewin 501\n"},
      {"ratelimcall 65536", -11,
       "\a\aError: %F[1]: invalid seconds argument range [0..65535]: 65536: ratelimcall 65536\n"},
      {"ratelimcall -1", -11,
       "\a\aError: %F[1]: invalid seconds argument range [0..65535]: -1: ratelimcall -1\n"},
      {"beacon 5", -11,
       "\a\aError: %F[1]: invalid seconds argument range [0, 10..65535]: 5: beacon 5\n"},
      {"beacon 0x10000", -11,
       "\a\aError: %F[1]: invalid seconds argument range [0, 10..65535]: 65536: beacon 0x10000\n"},
      {"digipath wide1-1,wide2-2abc", -11,
       "\a\aError: %F[1]: Digi Path[2]: wide2-2abc exceeds length 8: digipath "
       "wide1-1,wide2-2abc\n"},
      {"controlcall n0call-150", -11,
       "\a\aError: %F[1]: invalid Control Call-SSID argument: too long (max is 9): "
       "controlcall n0call-150\n"},
      {"icon", -8, "\a\aError: %F[1]: missing Beacon Icon argument: icon\n"},
      {"icon /", -8, "\a\aError: %F[1]: Icon Code must be in range [!..~]: icon /\n"},
      {"icon k#", -8,
       "\a\aError: %F[1]: Icon Symbol ID must be one of / \\ 0..9 a..j A..Z: icon k#\n"},
      {"icon ,#", -8,
       "\a\aError: %F[1]: Icon Symbol ID must be one of / \\ 0..9 a..j A..Z: icon ,#\n"},
      {"lon abc", -11,
       "\a\aError: DMC format: invalid char: a (0x61)\n"
       "\a\aError: %F[1]: invalid Station Longitude argument: abc: lon abc\n"},
      {"position 95 10:00:00", -11,
       "\a\aError: Unrecognized format: must be one of Dotted, Colon or DMC\n"
       "\a\aError: %F[1]: invalid Station Latitude argument: 95: position 95 10:00:00\n"},
      {"position 0:0:0 400d", -11,
       "\a\aError: deg 400.000000 is out of range [-180..180]\n"
       "\a\aError: %F[1]: invalid Station Longitude argument: 400d: position 0:0:0 400d\n"},
      // Path edit failures come back as -11 after their own message.
      {"deletepath * *", -11,
       "\a\aError: %F[1]: argument(s) missing: Delete Index\ndeletepath * *\n"},
      {"substitutepath", -11,
       "\a\aError: %F[1]: argument(s) missing: Match Index\nsubstitutepath\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    conf_load_defaults();
    // The processed flag is taken before the run, so the check below shows that a refused file
    // never sets it.
    const int before = conf_processed;
    const outcome r = run(c.lines);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, expand(c.out, file()));
    EXPECT_EQ(conf_processed, before);
  }
}

// A run that stops at a faulty line leaves the configuration as it was: no
// line of the file is kept, not even those before the fault.
TEST_F(ConfProcess, AFailedRunChangesNothing) {
  // A good file is loaded first, and the snapshot is taken as wire bytes, so the comparison covers
  // every byte the device would receive.
  ASSERT_EQ(run("host 9600\ndigipath a,b,c\nsubstitutepath * * 1 relay\n").rc, 0);
  std::uint8_t before[CONF_REC_SIZE], after[CONF_REC_SIZE];
  conf_rec_to_wire(conf_rec, before);
  // Each file holds good lines before a line the parser refuses, so keeping those earlier lines
  // would show up as a change.
  const std::string failing[] = {
      "host 4800\nposition 10:00:00 xyz\nhost 9600\n",
      "digipath x,toolongtext,z",
      "log n\ndeletepath 1 x 2\nsubstitutepath * * 1 relay\nsubstitutepath * * 1 relay\n",
      "call w9xyz\n#" + std::string(300, 'x') + "\n",
      "call w9xyz\nlat 95:00:00\n",
  };
  for (const std::string& text : failing) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_LT(run(text).rc, 0);
    conf_rec_to_wire(conf_rec, after);
    EXPECT_EQ(std::memcmp(before, after, CONF_REC_SIZE), 0);
    // The three digipath entries and the processed flag of the good run survive every failed run.
    EXPECT_EQ(digi_path_count, 3);
    EXPECT_TRUE(conf_processed);
  }
}

// The device record takes the rule fields from the rule set, whatever the
// configuration runs do.
TEST_F(ConfProcess, EachRunStartsFromDefaultsKeepingRuleFields) {
  // The second run sets only log, yet the host rate is back at its default 19200 and the path and
  // its edits are gone, so each run starts over from defaults.
  ASSERT_EQ(run("host 4800\ndigipath wide1-1\nsubstitutepath * * 1 relay\ndeletepath 1 x 2\n").rc,
            0);
  EXPECT_EQ(digi_path_count, 1);
  rule_set rules;
  rules.count = 7;
  rules.implicit_action = IMPLICIT_DROP;
  ASSERT_EQ(run("log n\n").rc, 0);
  EXPECT_EQ(conf_rec.host_baud, 19200u);
  EXPECT_EQ(digi_path_count, 0);
  EXPECT_EQ(conf_rec.subst_count + conf_rec.delete_count, 0);
  // The rule count and implicit action come from the rule set passed in, not from the
  // configuration run.
  EXPECT_EQ(device_record(conf, rules).rule_count, 7);
  EXPECT_EQ(device_record(conf, rules).implicit_action, IMPLICIT_DROP);

  // An implicit action not yet set by rules is pass once a file was read,
  // and none in the defaults.
  rules.implicit_action = 0;
  // A configuration that never read a file leaves the unset value 0 as it is.
  EXPECT_EQ(device_record(configuration{}, rules).implicit_action, 0);
  for (std::uint16_t before : {std::uint16_t{0}, IMPLICIT_PASS}) {
    rules.implicit_action = before;
    ASSERT_EQ(run("log n\n").rc, 0);
    EXPECT_EQ(device_record(conf, rules).implicit_action, IMPLICIT_PASS);
  }
}

TEST_F(ConfProcess, CountsItemsNotComments) {
  // Four items are counted: call, uitrace, substitutepath and deletepath; the comment line, the
  // empty line and the line of only blanks and a comma add nothing, and the trailing "; me"
  // comment does not stop call from counting.
  const outcome r =
      run("# station\n"
          "call n0call ; me\n"
          "\n"
          "uitrace\n"
          "  ,\t\n"
          "substitutepath * wide1-1 1 n0call*\n"
          "deletepath * * 3\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "Configuration items processed 4\n");
  EXPECT_EQ(conf_processed, 1);
}

// Files that cannot be read leave the record as it was, path edits included.
TEST_F(ConfProcess, FileThatCannotBeOpened) {
  ASSERT_EQ(run("host 4800\nsubstitutepath * * 1 relay\n").rc, 0);
  std::uint8_t before[CONF_REC_SIZE], after[CONF_REC_SIZE];
  conf_rec_to_wire(conf_rec, before);

  // A missing file and a directory are tried, plus an unreadable file when the test is not running
  // as root.
  std::vector<std::string> names = {dir.path() + "/missing.cfg", dir.path()};
  std::string locked;
  if (geteuid() != 0) {  // root reads any file
    locked = dir.write("locked.cfg", "host 9600\n");
    chmod(locked.c_str(), 0);
    names.push_back(locked);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const outcome r = configure(name);
    // Each one gives -2 and a message naming the path, with the good record untouched.
    EXPECT_EQ(r.rc, -2);
    EXPECT_EQ(r.out, "\a\aError: cannot open " + name + "\n");
    conf_rec_to_wire(conf_rec, after);
    EXPECT_EQ(std::memcmp(before, after, CONF_REC_SIZE), 0);
  }

  testing::internal::CaptureStdout();
  // A null path is refused with -1 and a message without the two bells.
  EXPECT_EQ(conf_process(nullptr, conf), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "conf_process: Error: param conf_fp is invalid\n");
}

// A read that fails part-way is an error, never a processed file.
TEST_F(ConfProcess, ReadErrorIsNoSuccess) {
  // The probe lets the test skip where this path cannot be opened at all, so that only a failure
  // to read is tested.
  const char* path = "/proc/self/mem";  // opens, but reading offset 0 fails
  std::FILE* probe = std::fopen(path, "r");
  if (probe == nullptr) GTEST_SKIP() << path << " cannot be opened here";
  std::fclose(probe);
  // Clearing the flag first means that a run wrongly counted as processed would set it and fail
  // the last check.
  conf_processed = 0;
  const outcome r = configure(path);
  EXPECT_EQ(r.rc, -11);
  EXPECT_EQ(r.out.rfind(std::string("\a\aError: ") + path + "[0]: cannot read the file: ", 0), 0u)
      << r.out;
  EXPECT_EQ(conf_processed, 0);
}

TEST_F(ConfProcess, AwkwardLineEnds) {
  // CR LF ends a line like LF; the line copy in messages has no CR.
  outcome r = run("log n\r\nhost 100\r\n");
  EXPECT_EQ(r.rc, -11);
  EXPECT_EQ(r.out, expand("\a\aError: %F[2]: invalid Baud argument: 100: host 100\n", file()));

  // A last line without a line feed is read.
  r = run("log n\nhost 4800");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(conf_rec.host_baud, 4800u);

  // A lone CR stays in the line.
  r = run("log n\r");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(conf_rec.log_port, 0);
}

// A line longer than the 255 characters the buffer holds is refused whole
// and named by its true number: its tail is never read as a line of its own.
// CR LF counts as one character, as it reads as one.
TEST_F(ConfProcess, LongLinesAreRefusedWhole) {
  // 255 characters are allowed; the '#' and 254 more come to exactly 255, and one more makes the
  // line too long.
  const std::string too_long = "\a\aError: %F[2]: line too long (more than 255 characters)\n";
  outcome r = run("log n\n# " + std::string(300, 'x') + " call w9xyz\nhost 9600\n");
  EXPECT_EQ(r.rc, CONF_LINE_TOO_LONG);
  EXPECT_EQ(r.out, expand(too_long, file()));
  // The default call is still there, so the run stored nothing, not even the line read before the
  // long one.
  EXPECT_STREQ(conf_rec.station_call, "NOTSET");

  const struct {
    std::string text;
    int rc;
    const char* out;
  } cases[] = {
      {"log n\n#" + std::string(254, 'c') + "\nbad\n", CONF_BAD_KEYWORD,
       "\a\aError: %F[3]: command bad invalid: bad\n"},
      {"log n\n#" + std::string(254, 'c') + "\r\nbad\r\n", CONF_BAD_KEYWORD,
       "\a\aError: %F[3]: command bad invalid: bad\n"},
      {"log n\n#" + std::string(254, 'c'), CONF_OK, "Configuration items processed 1\n"},
      {"log n\n#" + std::string(255, 'c') + "\nbad\n", CONF_LINE_TOO_LONG, too_long.c_str()},
      {"log n\n#" + std::string(255, 'c'), CONF_LINE_TOO_LONG, too_long.c_str()},
      {"log n\nbcomment " + std::string(246 + 45, 'x') + "\n", CONF_LINE_TOO_LONG,
       too_long.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    r = run(c.text);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, expand(c.out, file()));
  }
}

// Lines that load but may not say what the operator meant are named in a
// warning.
TEST_F(ConfProcess, WarningsNameTheLineAndStillLoad) {
  // A warning is printed before the count line, and the line still loads with a return code of 0.
  const struct {
    const char* line;
    const char* warning;  // after "\a\aWarning: file[1]: "
  } cases[] = {
      {"host 115200",
       "host rate 115200 is not one connect and baud can use (4800 9600 19200 "
       "38400 57600): host 115200"},
      {"host 1200",
       "host rate 1200 is not one connect and baud can use (4800 9600 19200 "
       "38400 57600): host 1200"},
      {"relaydrop on", "on is neither a yes nor a no word, read as no: relaydrop on"},
      {"nsr maybe", "maybe is neither a yes nor a no word, read as no: nsr maybe"},
      {"havegps pass", "pass is neither a yes nor a no word, read as no: havegps pass"},
      {"digipath a,b,c,d,e,f,g,h,i,j",
       "Digi Path holds 8 entries, left out: i j: digipath a,b,c,d,e,f,g,h,i,j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const outcome r = run(c.line);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              expand(std::string("\a\aWarning: %F[1]: ") + c.warning + "\n", file()) + done1);
  }
  // The fixture is not reset between these runs; the last case leaves eight entries, the eighth
  // being "H".
  EXPECT_EQ(digi_path_count, 8);
  EXPECT_EQ(std::string(conf_rec.digi_path[7], 1), "H");

  // The usual words of either kind load without a word.
  for (const char* line : {"host 9600", "host 57600", "nsr off", "nsr NO", "nsr 0", "nsr false",
                           "nsr disable", "nsr y", "nsr enable", "nonaprs pass", "nonaprs drop",
                           "digipath a,b,c,d,e,f,g,h", "digipath a,b,c,d,e,f,g,h  "}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line).out, done1);
  }
}

// The station's position must be on the globe; blanks behind an angle are
// no part of it.
TEST_F(ConfProcess, PositionsAreOnTheGlobe) {
  // -90.30. is -90.5 and 180.30. is 180.5, each just outside its range.
  const struct {
    const char* line;
    const char* out;
  } refused[] = {
      {"lat 95:00:00",
       "\a\aError: %F[1]: invalid Station Latitude range [-90..90]: 95.000000: lat 95:00:00\n"},
      {"position -90.30. 10",
       "\a\aError: %F[1]: invalid Station Latitude range [-90..90]: -90.500000: position "
       "-90.30. 10\n"},
      {"lon 180.30.",
       "\a\aError: %F[1]: invalid Station Longitude range [-180..180]: 180.500000: lon "
       "180.30.\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    const outcome r = run(c.line);
    EXPECT_EQ(r.rc, CONF_BAD_ARGUMENT);
    EXPECT_EQ(r.out, expand(c.out, file()));
  }
  // The edges themselves, ±90 and ±180, are accepted, as are blanks before a comment.
  for (const char* line : {"lat 90:00:00", "lat -90.00.", "lon 180.00.", "lon -180:00:00",
                           "position 45:30:00 -122:40:00   # the club"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line).out, done1);
  }
}

TEST_F(ConfProcess, BinaryContent) {
  outcome r = run(std::string("log n\nhost 9600\0garbage\n", 24));
  EXPECT_EQ(r.rc, -11);
  EXPECT_EQ(r.out, expand("\a\aError: %F[2]: NUL character in line: host 9600\n", file()));

  r = run(std::string("\0\0\0\0", 4));
  EXPECT_EQ(r.rc, -11);
  EXPECT_EQ(r.out, expand("\a\aError: %F[1]: NUL character in line: \n", file()));

  // Bytes of every value, NUL-free, in lines of every length: refused, no crash.
  std::string noise;
  // (i * 97 + i / 7) % 255 lies between 0 and 254, so each byte is between 1 and 255 and never
  // NUL; for example i = 3 gives 292 % 255 + 1 = 38.
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>(1 + (i * 97 + i / 7) % 255);
  r = run(noise);
  EXPECT_LT(r.rc, 0);
  EXPECT_EQ(r.out.rfind("\a\aError: ", 0), 0u) << r.out;
}

// The line count does not wrap on long files.
TEST_F(ConfProcess, LineNumbersBeyond16Bits) {
  const outcome r = run(std::string(40000, '\n') + "bad\n");
  EXPECT_EQ(r.out, expand("\a\aError: %F[40001]: command bad invalid: bad\n", file()));
}

TEST(ConfExample, EveryKeywordPasses) {
  const std::string path = std::string(EXAMPLES_DIR) + "/station.cfg";
  conf_load_defaults();
  // The example file must load cleanly before its keywords are checked.
  const outcome r = configure(path);
  ASSERT_EQ(r.rc, 0) << r.out;

  // Every keyword is the first word of some line.
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // A space on each side of every word means that find matches whole words only, so one keyword
  // inside a longer word does not count.
  std::string firsts = " ";
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char word[64];
    // %63s keeps the word within its 64-byte buffer, and a first word starting with '#' is a
    // comment line, so it is skipped.
    if (std::sscanf(line, "%63s", word) == 1 && word[0] != '#') firsts += std::string(word) + " ";
  }
  std::fclose(f);
  for (const char* k : {"call",        "ssid",        "position",       "base",       "lat",
                        "lon",         "altitude",    "havegps",        "log",        "dropmangled",
                        "haltonerr",   "fixvalid",    "host",           "tnc",        "gps",
                        "nsr",         "relaydrop",   "widemax",        "widetotal",  "dupewin",
                        "ratelimcall", "nonaprs",     "digipath",       "beacon",     "icon",
                        "bcomment",    "controlcall", "substitutepath", "deletepath", "uitrace"})
    EXPECT_NE(firsts.find(std::string(" ") + k + " "), std::string::npos) << k;
}

}  // namespace
