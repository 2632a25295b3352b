// Intel HEX verification: the record checks in their order, line numbering,
// and files written by real tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "firmware.h"
#include "run_program.h"

namespace {

struct verify_outcome {
  int result;
  std::string out;
};

// Flushes stdout before capturing so that output still buffered from earlier tests is not counted
// as this check's output; returns the check's result together with everything it printed.
verify_outcome verify_file(std::FILE* fp) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  const int result = inhexverify(fp);
  return {result, testing::internal::GetCapturedStdout()};
}

// Builds an unnamed temporary file from the text. If the file cannot be made, result 0 is
// returned; no table case expects 0, so that failure shows up as a mismatch.
verify_outcome verify_text(const std::string& text) {
  std::FILE* fp = std::tmpfile();
  if (fp == nullptr) return {0, "tmpfile failed"};
  std::fwrite(text.data(), 1, text.size(), fp);
  // Leave the position at the end: the check must rewind by itself.
  const verify_outcome outcome = verify_file(fp);
  // The temporary file is removed when it is closed, so nothing is left behind between cases.
  std::fclose(fp);
  return outcome;
}

// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string fault(const char* what, const char* line_no) {
  return std::string("\a\aError: ") + what + " for line " + line_no + " in Firmware file!\n";
}

const std::string EMPTY = "\a\aError: Firmware file is empty!\n";

// Sends the command's error stream into its output so that the test log shows it. Returns the raw
// std::system status, and 0 means the shell reported success.
int system_ok(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

// Counts the lines that begin with ':'. A file that passes must report exactly this number,
// because blank lines and comment lines are skipped. A trailing CR left by getline does not change
// the first character.
int count_record_lines(const std::string& text) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += !line.empty() && line[0] == ':';
  return n;
}

}  // namespace

// The cases show that at most len characters are read, and that leading blanks and a sign are
// taken. Reading stops at the first character that is not a hex digit, and a len of zero or less
// gives 0. For example, "FFF" with len 2 gives 0xFF, and "1G" gives 1.
TEST(HexToInt, ReadsAtMostLenCharacters) {
  const struct {
    const char* text;
    int len;
    int value;
  } cases[] = {
      {"1F", 2, 0x1F},
      {"1f", 2, 0x1F},
      {"1F", 1, 1},
      {"FFF", 2, 0xFF},
      {"G1", 2, 0},
      {"1G", 2, 1},
      {" 7", 2, 7},
      {"\t-1", 3, -1},
      {"+ A", 3, 10},
      {"- ", 2, 0},
      {"AB", 0, 0},
      {"AB", -1, 0},
      {"7fffffff", 8, 0x7FFFFFFF},
      {"", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_to_int(c.text, c.len), c.value) << '"' << c.text << '"';
  EXPECT_EQ(hex_to_int(nullptr, 2), 0);
  // The conversion stops at the terminator even when len allows more.
  const char short_text[] = {'4', '\0', '5'};
  // The terminator at index 1 ends the read, so the result is 4 and not 0x405.
  EXPECT_EQ(hex_to_int(short_text, 3), 4);
}

// A valid record sums to 0 with its checksum. For example, 04+00+00+00+01+02+03+04 is 0x0E, and
// 0x0E+0xF2 is 0x100, which wraps to 0. "FFFF" gives 0x1FE, which wraps to 0xFE.
TEST(InhexSum, AddsPairsModulo256AndAnOddDigitAlone) {
  EXPECT_EQ(inhex_sum("0400000001020304F2"), 0);
  EXPECT_EQ(inhex_sum("0400000001020304F3"), 1);
  EXPECT_EQ(inhex_sum("FFFF"), 0xFE);
  EXPECT_EQ(inhex_sum("FF1"), 0);  // 0xFF + 1 wraps
  EXPECT_EQ(inhex_sum(""), 0);
}

// A good file returns its number of record lines and prints nothing. A byte order mark is accepted
// only before the first line; elsewhere it is refused with -10 in WholeImagesOnly. Offset 12
// passes here, while offset 2 fails with -6 below.
TEST(InhexVerify, GoodFilesGiveTheirRecordCount) {
  const struct {
    const char* name;
    std::string text;
    int records;
  } cases[] = {
      {"data and end", ":0400000001020304F2\n:00000001FF\n", 2},
      {"blank and comment lines around",
       "\n# firmware 1.0\n:0400000001020304F2\n\n; note\n/ x\n:00000001FF\n\n\n", 2},
      {"offset 12 and extended linear address",
       ":04000C0001020304E6\n:020000040000FA\n:00000001FF\n", 3},
      {"lower case digits", ":0400000001020304f2\n:04000c0001020304e6\n:00000001ff\n", 3},
      {"CR LF line ends", ":0400000001020304F2\r\n:00000001FF\r\n", 2},
      {"no newline after the last line", ":0400000001020304F2\n:00000001FF", 2},
      {"odd offset on a non-data record", ":020002040000F8\n:0400000001020304F2\n:00000001FF\n", 3},
      {"start addresses, types 03 and 05",
       ":0400000001020304F2\n:0400000300000000F9\n:04000005000000C037\n:00000001FF\n", 4},
      {"128 data bytes", ":80000000" + repeat("00", 128) + "80\n:00000001FF\n", 2},
      {"a byte order mark before the first record",
       "\xEF\xBB\xBF:020000040001F9\n:0400000001020304F2\n:00000001FF\n", 3},
      {"a byte order mark before a comment", "\xEF\xBB\xBF# v1\n:0400000001020304F2\n:00000001FF\n",
       2},
  };
  for (const auto& c : cases) {
    const verify_outcome v = verify_text(c.text);
    EXPECT_EQ(v.result, c.records) << c.name;
    EXPECT_EQ(v.out, "") << c.name;
  }
}

// Each check has its own code: -2 checksum, -3 type, -4 length, -5 over 128 bytes, -6 data offset.
// Only the first fault found is reported. The last case breaks every rule, yet it reports the
// checksum. Its sum is 05+00+02+06+01+02+03+04+FF = 0x116, which wraps to the 0x16 in the message.
TEST(InhexVerify, FirstFaultOfALineGivesItsMessageAndResult) {
  const struct {
    const char* name;
    std::string text;
    int result;
    std::string message;
  } cases[] = {
      {"checksum", ":0400000001020304F3\n", -2, fault("checksum mismatch (0x01)", "1")},
      {"type 06", ":00000006FA\n", -3, fault("invalid type (06)", "1")},
      {"type 10 good sum", ":00000010F0\n", -3, fault("invalid type (10)", "1")},
      {"length", ":0500000001020304F1\n", -4, fault("invalid record length (5)", "1")},
      {"trailing blank", ":0400000001020304F2 \n", -4, fault("invalid record length (4)", "1")},
      {"over 128", ":81000000" + repeat("00", 129) + "7F\n", -5,
       fault("record length > 128 (129)", "1")},
      {"offset 2", ":0400020001020304F0\n", -6,
       "\a\aError: data record offset boundary error for line 1 in Firmware file!\n"},
      {"colon alone", ":\n", -4, fault("invalid record length (0)", "1")},
      {"short with bad sum", ":FF\n", -2, fault("checksum mismatch (0xff)", "1")},
      {"eight characters", ":0000000\n", -4, fault("invalid record length (0)", "1")},
      {"comment first", "# v1\n:0400000001020304F3\n", -2, fault("checksum mismatch (0x01)", "2")},
      {"first faulty line wins", ":0400000001020304F2\n:00000006FA\n:0400000001020304F3\n", -3,
       fault("invalid type (06)", "2")},
      {"several faults in one line, checksum first", ":0500020601020304FF\n", -2,
       fault("checksum mismatch (0x16)", "1")},
  };
  for (const auto& c : cases) {
    const verify_outcome v = verify_text(c.text);
    EXPECT_EQ(v.result, c.result) << c.name;
    EXPECT_EQ(v.out, c.message) << c.name;
  }
}

TEST(InhexVerify, ShortRecordNeverReadsTheStaleTailOfTheBuffer) {
  // Line 1 leaves "99" at positions 7 and 8 of the line buffer; the short
  // record after it has no type field and must fail on its length.
  const verify_outcome v = verify_text("#23456799\n:00\n");
  // The result is -4 for the record's own length. A type or checksum code here would mean the
  // leftover "99" had been read.
  EXPECT_EQ(v.result, -4);
  EXPECT_EQ(v.out, fault("invalid record length (0)", "2"));
}

// Only a whole image passes: the loader must see its end, and every record
// must be where the transfer will find it.
TEST(InhexVerify, WholeImagesOnly) {
  const std::string data = ":0400000001020304F2\n";
  const std::string end = ":00000001FF\n";
  const std::string x600(600, 'x');
  const struct {
    const char* name;
    std::string text;
    int result;
    std::string message;
  } cases[] = {
      {"no end-of-file record", ":020000040001F9\n" + data, -13,
       fault("no end-of-file record up to the last line", "2")},
      {"no end-of-file record, a comment last", data + "# end\n", -13,
       fault("no end-of-file record up to the last line", "2")},
      {"only the end-of-file record", end, -14,
       fault("no data record before the end-of-file record", "1")},
      {"no data record", ":020000040001F9\n" + end, -14,
       fault("no data record before the end-of-file record", "2")},
      {"a record after the end", data + end + data, -12,
       fault("record after the end-of-file record of line 2", "3")},
      {"two end records", data + end + "\n" + end, -12,
       fault("record after the end-of-file record of line 2", "4")},
      {"end record with data", data + ":0100000100FE\n", -11,
       fault("record type 01 must hold 0 data bytes, not 1", "2")},
      {"segment address of 4 bytes", ":0400000200000000FA\n" + data + end, -11,
       fault("record type 02 must hold 2 data bytes, not 4", "1")},
      {"linear address of 4 bytes", ":0400000400000000F8\n" + data + end, -11,
       fault("record type 04 must hold 2 data bytes, not 4", "1")},
      {"start segment address of 2 bytes", data + ":020000030000FB\n" + end, -11,
       fault("record type 03 must hold 4 data bytes, not 2", "2")},
      {"start linear address of 2 bytes", data + ":020000050000F9\n" + end, -11,
       fault("record type 05 must hold 4 data bytes, not 2", "2")},
      {"a record behind a blank", data + " " + data + end, -10,
       fault("record does not start its line", "2")},
      {"a record behind a tab", "\t:020000040001F9\n" + data + end, -10,
       fault("record does not start its line", "1")},
      {"a line longer than the buffer", "# " + x600 + "\n" + data + end, -9,
       fault("line too long (more than 511 characters)", "1")},
      {"a record longer than the buffer", data + ":FB000000" + repeat("00", 251) + "05\n" + end, -9,
       fault("line too long (more than 511 characters)", "2")},
      {"a byte order mark elsewhere", data + "\xEF\xBB\xBF" + end, -10,
       fault("record does not start its line", "2")},
  };
  for (const auto& c : cases) {
    const verify_outcome v = verify_text(c.text);
    EXPECT_EQ(v.result, c.result) << c.name;
    EXPECT_EQ(v.out, c.message) << c.name;
  }
  // 511 characters fit: a record of 250 data bytes is refused for its size,
  // named by its own line.
  const verify_outcome v = verify_text(data + ":FA000000" + repeat("00", 250) + "06\n" + end);
  // The record is 9 + 500 + 2 = 511 characters, so it fits in the buffer and reaches the size
  // check. Its checksum is 0xFA + 0x06 = 0x100, which wraps to 0.
  EXPECT_EQ(v.result, -5);
  EXPECT_EQ(v.out, fault("record length > 128 (250)", "2"));
}

TEST(InhexVerify, FilesWrittenByObjcopyAndSrecCat) {
  temp_dir dir;
  // 5000 bytes that are neither all zero nor all alike.
  const std::string image = noise_image(5000, 12345);
  const std::string bin = dir.write("image.bin", image);

  const std::string from_objcopy = dir.path() + "/objcopy.hex";
  ASSERT_EQ(system_ok("objcopy -I binary -O ihex " + bin + " " + from_objcopy), 0);
  struct made {
    std::string path;
    int expected;  // 0: take the count of lines beginning with ':'
    bool paged;    // extended linear address records expected
  };
  // 5000 bytes give 312 full 16-byte records (312 × 16 = 4992), one record with the last 8 bytes,
  // and the end record, so 314 lines in all. The image lies below 64 KiB, so no paging is
  // expected.
  std::vector<made> files = {{from_objcopy, 5000 / 16 + 1 + 1, false}};
  // srec_cat places the image just below 128 KiB, so the data crosses into
  // two more 64 KiB pages and the file carries extended linear address records.
  for (int block : {32, 128}) {
    // 128 is the largest record the verifier accepts, and 32 is a smaller size. Both files must
    // pass.
    const std::string out = dir.path() + "/srec" + std::to_string(block) + ".hex";
    ASSERT_EQ(system_ok("srec_cat " + bin + " -Binary -offset 0x1FFF4 -o " + out +
                        " -Intel -Output_Block_Size " + std::to_string(block)),
              0);
    // srec_info must read the file as Intel HEX too.
    ASSERT_EQ(system_ok("srec_info " + out + " -Intel > /dev/null"), 0);
    // An expected value of 0 means the count comes from the file itself.
    files.push_back({out, 0, true});
  }
  for (const auto& f : files) {
    const std::string text = slurp(f.path);
    const int lines = count_record_lines(text);
    if (f.expected > 0) {
      EXPECT_EQ(lines, f.expected) << f.path;
    }
    if (f.paged) {
      // ":02000004" begins an extended linear address record, which must appear once the data
      // crosses a 64 KiB page.
      EXPECT_NE(text.find(":02000004"), std::string::npos) << f.path;
    }
    std::FILE* fp = std::fopen(f.path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    // The file is opened by path here rather than through verify_text, so the check reads the
    // tool's own bytes.
    const verify_outcome v = verify_file(fp);
    std::fclose(fp);
    // The verifier's count must match the ':' lines in the file.
    EXPECT_EQ(v.result, lines) << f.path;
    EXPECT_EQ(v.out, "") << f.path;
  }
}

TEST(InhexVerify, TheBuildsExampleFirmwareFile) {
  // 8 KiB in 16-byte records, two segment address records, a start address
  // record and the end record.
  const std::string path =
      std::filesystem::path(ZENTROHOST_PATH).parent_path() / "examples/zentrovane-fw.hex";
  std::FILE* fp = std::fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr) << path;
  const verify_outcome v = verify_file(fp);
  std::fclose(fp);
  // 8192 / 16 is 512 data records. Adding the two segment address records, the start address
  // record and the end record gives 516.
  EXPECT_EQ(v.result, 8192 / 16 + 2 + 1 + 1);
  EXPECT_EQ(v.out, "");
}
