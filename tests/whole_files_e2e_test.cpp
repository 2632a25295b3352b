// What reaches the device is what the operator meant: a failed configure or
// rules run changes nothing and the download says so before sending, long
// lines are refused whole, and only whole firmware images are sent. The real
// utility against the simulated device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "conf_rec.h"
#include "configuration.h"
#include "file_text.h"
#include "rule_rec.h"
#include "rules.h"
#include "run_program.h"
#include "sim_session.h"
#include "stdout_capture.h"

namespace {

const std::string P = "Command> ";
const std::string STATION = EXAMPLES_DIR "/station.cfg";
const std::string FILTER = EXAMPLES_DIR "/filter.rul";
const std::string CONNECTED = "Connecting at 19200...\n\aConnected at 19200\n";
const std::string SUCCEEDED =
    "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n";
const std::string ABORTED = "\a\aDownload Aborted!\n";

std::string conf_question(const std::string& file) {
  return "\a\aWarning: the last Configuration file failed to process!\n"
         "The Zentrovane would get the Configuration from " +
         file +
         " instead.\n"
         "Do you want to download it? (yes|no) [no]: ";
}

std::string rules_question(const std::string& file) {
  return "\n\a\aWarning: the last Rules file failed to process!\n"
         "The Zentrovane would get the Rules from " +
         file +
         " instead.\n"
         "Do you want to download them? (yes|no) [no]: ";
}

std::string session_text(const program_result& r) {
  const std::string start = startup_text();
  if (r.out.compare(0, start.size(), start) != 0) return "(no start-up text) " + r.out;
  return r.out.substr(start.size());
}

std::string device_file(const std::string& path) {
  // The simulator writes its files once it has acknowledged the finish.
  for (int i = 0; i < 100 && access(path.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The records the example files give, as the device should hold them.
struct example_records {
  std::string conf, rules;
};

example_records examples() {
  configuration conf;
  rule_set rules;
  captured([&] {
    EXPECT_EQ(conf_process(STATION.c_str(), conf), 0);
    EXPECT_EQ(rules_process(FILTER.c_str(), rules), 0);
  });
  std::uint8_t wire[CONF_REC_SIZE];
  conf_rec_to_wire(device_record(conf, rules), wire);
  example_records r{std::string(reinterpret_cast<char*>(wire), CONF_REC_SIZE), ""};
  for (int i = 0; i < rules.count; ++i) {
    std::uint8_t w[RULE_REC_SIZE];
    rule_rec_to_wire(rules.table[i], w);
    r.rules.append(reinterpret_cast<char*>(w), RULE_REC_SIZE);
  }
  return r;
}

}  // namespace

// The operator's story: a good file, then one that fails part-way. The
// display keeps the good one, "no" sends nothing and keeps the connection,
// "yes" sends the good one.
TEST(WholeFiles, AFailedRunLeavesTheEarlierFilesAndTheDownloadAsks) {
  temp_dir dir;
  const std::string half_cfg =
      dir.write("half.cfg", "call w9xyz\nposition 10:00:00 0:00:00\nwidemax 9\n");
  const std::string half_rul =
      dir.write("half.rul", "implicit pass\npass destin XYZ\npass bogus\n");
  const std::string device = dir.path() + "/device";
  sim_session sim({"--download-save", device});
  ASSERT_TRUE(sim.ok());
  const program_result r = sim.run_host("configure " + STATION + "\nconfigure " + half_cfg +
                                        "\nrules " + FILTER + "\nrules " + half_rul +
                                        "\nconnect 1 19200\ndownload\nno\ndisconnect\n"
                                        "connect 1 19200\ndownload\nyes\nyes\nexit\n");
  EXPECT_EQ(r.status, 0);
  const std::string text = session_text(r);
  const std::string expected =
      P + "Configuration items processed 32\n" + P + "\a\aError: " + half_cfg +
      "[3]: invalid n argument range [1..6]: 9: widemax 9\n"
      "\a\aError: Configuration processing failed\n" +
      P + "Rules processed 11, implicit 1\n" + P + "\a\aError: " + half_rul +
      "[3]: command bogus invalid:\npass bogus\n\a\aError: Rule processing failed\n" + P +
      CONNECTED + P + conf_question(STATION) + ABORTED + P + "Disconnected\n" + P + CONNECTED + P +
      conf_question(STATION) + rules_question(FILTER) + SUCCEEDED + P;
  EXPECT_EQ(text, expected);

  const example_records want = examples();
  EXPECT_EQ(device_file(device + ".conf"), want.conf);
  EXPECT_EQ(device_file(device + ".rules"), want.rules);
  // One download reached the device: the "no" sent nothing.
  const std::string received = sim.received();
  EXPECT_EQ(received.find("download\n"), received.rfind("download\n"));
}

// After a failed run of a file never read before, the questions of a file
// not yet processed stand as they were; a good run ends the question.
TEST(WholeFiles, QuestionsFollowTheLatestRun) {
  temp_dir dir;
  const std::string bad_cfg = dir.write("bad.cfg", "call\n");
  const std::string bad_rul = dir.write("bad.rul", "pass\n");
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  const program_result r =
      sim.run_host("configure " + bad_cfg + "\nrules " + bad_rul +
                   "\nconnect 1 19200\ndownload\nno\nconfigure " + bad_cfg + "\nconfigure " +
                   STATION + "\nrules " + bad_rul + "\nrules " + FILTER + "\ndownload\nexit\n");
  EXPECT_EQ(r.status, 0);
  const std::string text = session_text(r);
  EXPECT_NE(text.find(CONNECTED + P +
                      "\a\aWarning: Configuration file has not yet been processed!\n"
                      "Do you want to use the Default Configuration? (yes|no) [no]: " +
                      ABORTED),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Rules processed 11, implicit 1\n" + P + SUCCEEDED + P), std::string::npos)
      << text;
  EXPECT_EQ(text.find("failed to process"), std::string::npos) << text;
}

// A comment longer than the line buffer once hid a live line in its tail.
TEST(WholeFiles, LongLinesAreRefusedWholeAndHideNothing) {
  temp_dir dir;
  const std::string tail = " call W9XYZ";
  const std::string cfg = dir.write("long.cfg", "# " + std::string(260, '-') + tail + "\n");
  const std::string rul =
      dir.write("long.rul", "# " + std::string(260, '-') + " pass destin XYZ\n");
  const program_result r = run_host("configure " + STATION + "\nconfigure " + cfg +
                                    "\ndconfigure\nrules " + rul + "\ndrules\nexit\n");
  EXPECT_EQ(r.status, 0);
  const std::string text = session_text(r);
  EXPECT_NE(text.find("\a\aError: " + cfg +
                      "[1]: line too long (more than 255 characters)\n"
                      "\a\aError: Configuration processing failed\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Station Call\tN0CALL\t"), std::string::npos) << text;
  EXPECT_EQ(text.find("W9XYZ"), std::string::npos) << text;
  EXPECT_NE(text.find("\a\aError: " + rul +
                      "[1]: line too long (more than 255 characters)\n"
                      "\a\aError: Rule processing failed\n" +
                      P + "No Rules are configured!"),
            std::string::npos)
      << text;
}

// A comment behind the last angle of a rule, and a call with a bare dash:
// the rule loads, and no message writes a NUL byte.
TEST(WholeFiles, CommentsBehindAnglesAndNoNulInMessages) {
  temp_dir dir;
  const std::string rul = dir.write("city.rul",
                                    "pass circle 60, 45d30m, -122d40m    # around the city\n"
                                    "drop compass n, 45:30:00, -122:15:00\t; north of it\n");
  const std::string dash = dir.write("dash.rul", "pass destin CALL-\n");
  const std::string cfg = dir.write("dash.cfg", "substitutepath * WIDE- 1 RELAY\n");
  const program_result r =
      run_host("rules " + rul + "\nrules " + dash + "\nconfigure " + cfg + "\nexit\n");
  const std::string text = session_text(r);
  EXPECT_NE(text.find("Rules processed 2, implicit 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("invalid SSID range [0..15]: :\npass destin CALL-\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Digi Match: Digi WIDE invalid SSID range [0..15]: \n"), std::string::npos)
      << text;
  EXPECT_EQ(r.out.find('\0'), std::string::npos);
}

// Images the loader could not finish, or would get with holes, are refused
// before the port is opened: nothing reaches the line.
TEST(WholeFiles, OnlyWholeFirmwareImagesReachTheDevice) {
  const std::string data = ":0400000001020304F2\n";
  const std::string end = ":00000001FF\n";
  const struct {
    const char* name;
    std::string image;
    std::string message;
  } refused[] = {
      {"no end-of-file record", data, "no end-of-file record up to the last line for line 1"},
      {"only the end-of-file record", end,
       "no data record before the end-of-file record for line 1"},
      {"records after the end", data + end + data,
       "record after the end-of-file record of line 2 for line 3"},
      {"a record behind a blank", ":020000040001F9\n " + data + end,
       "record does not start its line for line 2"},
      {"a wrong length for its type", ":0400000400000000F8\n" + data + end,
       "record type 04 must hold 2 data bytes, not 4 for line 1"},
      {"a record longer than the buffer", data + ":FB000000" + std::string(502, '0') + "05\n" + end,
       "line too long (more than 511 characters) for line 2"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    const std::string file = dir.write("fw.hex", c.image);
    const program_result r = sim.run_host("firmware 1 " + file + "\ny\nexit\n");
    EXPECT_NE(session_text(r).find("\a\aError: " + c.message +
                                   " in Firmware file!\n"
                                   "\a\aError: Firmware file has some kind of error!\n"
                                   "Error: Firmware update failed!\n"),
              std::string::npos)
        << session_text(r);
    EXPECT_EQ(sim.received(), "");
  }
}

// What real tools write passes, with LF or CR LF line ends and with the byte
// order mark a Windows editor puts first; the mark never reaches the device.
TEST(WholeFiles, RealFirmwareFilesPass) {
  temp_dir dir;
  const std::string bin = dir.write("image.bin", noise_image(700, 99));
  const std::string objcopy_hex = dir.path() + "/objcopy.hex";
  ASSERT_EQ(std::system(("objcopy -I binary -O ihex --change-addresses 0x1F000 " + bin + " " +
                         objcopy_hex + " 2>&1")
                            .c_str()),
            0);
  const std::string srec_hex = dir.path() + "/srec.hex";
  ASSERT_EQ(std::system(("srec_cat " + bin + " -Binary -offset 0x1FF00 -o " + srec_hex +
                         " -Intel -Output_Block_Size 64 >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string objcopy_text = slurp(objcopy_hex);
  std::string srec_crlf;
  for (char ch : slurp(srec_hex))
    srec_crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const std::string files[] = {
      dir.write("a.hex", objcopy_text),
      dir.write("b.hex", srec_crlf),
      dir.write("c.hex", "\xEF\xBB\xBF" + objcopy_text),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    const program_result r = sim.run_host("firmware 1 " + file + "\ny\n\nexit\n");
    EXPECT_NE(session_text(r).find("\a\aFirmware update succeeded!\n"), std::string::npos)
        << session_text(r);
    const std::string received = sim.received();
    EXPECT_EQ(received.find('\xEF'), std::string::npos);
    // The first record after the loader's start is the image's first line.
    std::string first = slurp(file);
    if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
    first = first.substr(0, first.find_first_of("\r\n")) + "\r";
    EXPECT_NE(received.find("ZeTrVa1.0" + first), std::string::npos);
  }
}
