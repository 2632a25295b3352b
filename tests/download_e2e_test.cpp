// "download" through the real utility against the simulated device: the
// confirmations, the device's refusals and silence, and the whole road from
// the example files to what the device holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "conf_rec.h"
#include "configuration.h"
#include "download.h"
#include "rule_rec.h"
#include "rules.h"
#include "run_program.h"
#include "sim_session.h"
#include "stdout_capture.h"

namespace {

const std::string connected = "Connecting at 19200...\n\aConnected at 19200\n";
const std::string conf_question =
    "\a\aWarning: Configuration file has not yet been processed!\n"
    "Do you want to use the Default Configuration? (yes|no) [no]: ";
const std::string rules_question =
    "\n\a\aWarning: Rules file has not yet been processed!\n"
    "Do you  want to use the Implicit Rule only without specific rules?\n"
    "(yes|no) [no]: ";
const std::string succeeded =
    "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n";

// Strips the utility's start-up banner so expectations can start at the first prompt; if the
// banner is missing, the whole output comes back with a marker so the comparison fails and shows
// it.
std::string session_text(const program_result& r) {
  const std::string start = startup_text();
  if (r.out.compare(0, start.size(), start) != 0) return "(no start-up text) " + r.out;
  return r.out.substr(start.size());
}

// The bytes the device received after the download command.
std::string after_command(const sim_session& sim) {
  // The search finds the first "download\n" the device received; the 9 skipped bytes are that
  // command itself, and an empty string means the command never arrived.
  const std::string all = sim.received();
  const std::size_t at = all.find("download\n");
  return at == std::string::npos ? "" : all.substr(at + 9);
}

// The 21-byte (DWN_HEADER_LEN) header the utility sends first, built by the same function the
// utility uses so the comparison is byte for byte.
std::string conf_header() {
  std::uint8_t h[DWN_HEADER_LEN];
  dwn_build_header(h, "conf", "904");
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// Cuts the bytes into packets by their length fields.
std::vector<std::string> packets(const std::string& bytes) {
  std::vector<std::string> out;
  // Each packet starts with a two-byte big-endian length that counts the whole packet, so a 0x00
  // 0x15 prefix cuts off 21 bytes.
  for (std::size_t at = 0; at + 2 <= bytes.size();) {
    const std::size_t len =
        static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
    // Five is the smallest real packet: two length bytes, one payload byte and two CRC bytes. A
    // smaller value, such as the interrupt byte read as a length, ends the walk instead of looping
    // on a zero length.
    if (len < 5) break;
    out.push_back(bytes.substr(at, len));
    at += len;
  }
  return out;
}

// The wait is polled: at most 100 tries of 20 ms, so about 2 s. A file that never appears reads as
// an empty string, which fails the comparison rather than hanging.
std::string file_text(const std::string& path) {
  // The simulator writes its files once it has acknowledged the finish
  // packet; give it a moment beyond the utility's exit.
  for (int i = 0; i < 100 && access(path.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Both questions must be answered yes before anything goes to the device. An empty reply takes the
// [no] default, and "nope" at the rules question aborts even after a yes.
TEST(download_e2e_test, the_confirmations_decide_and_no_keeps_the_connection) {
  const struct {
    const char* replies;
    std::string shown;  // after the download command's prompt
    bool sent;
  } cases[] = {
      {"no\n", conf_question + "\a\aDownload Aborted!\n", false},
      {"\n", conf_question + "\a\aDownload Aborted!\n", false},
      {"yes\nnope\n", conf_question + rules_question + "\a\aDownload Aborted!\n", false},
      {"Yup\ny\n", conf_question + rules_question + succeeded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replies);
    sim_session sim;
    ASSERT_TRUE(sim.ok());
    const auto r = sim.run_host(std::string("connect 1\ndownload\n") + c.replies + "disconnect\n");
    // A sent download ends the connection, so the later disconnect finds nothing. After an abort
    // the connection is still open and disconnect closes it.
    const std::string after = c.sent ? "\a\aError: not Connected!\n" : "Disconnected\n";
    EXPECT_EQ(session_text(r), "Command> " + connected + "Command> " + c.shown + "Command> " +
                                   after + "Command> \n");
    // The device sees the download command only in the accepted case, so refusals never touch the
    // port.
    EXPECT_EQ(sim.received().find("download\n") != std::string::npos, c.sent);
  }
}

// The input runs out at the rules question: the utility ends the line, aborts, exits with status 1
// and sends nothing.
TEST(download_e2e_test, end_of_input_at_a_question_aborts) {
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  const auto r = sim.run_host("connect 1\ndownload\nyes\n");
  EXPECT_EQ(session_text(r), "Command> " + connected + "Command> " + conf_question +
                                 rules_question + "\n\a\aDownload Aborted!\nCommand> \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(sim.received().find("download\n"), std::string::npos);
}

// The simulator counts packets from 1: packet 1 is the configuration header and packet 18 the
// rules header. Each "Download failed" code therefore names the stage, with -1 at the
// configuration command and -3 at the rules command.
TEST(download_e2e_test, the_device_refusing_or_answering_wrongly) {
  const struct {
    std::vector<std::string> sim_args;
    std::string lines;
  } cases[] = {
      {{"--nak-packet", "1"},
       "\a\aError: writing Configuration command failed: -6\n"
       "\a\aError: Download failed: -1\n"},
      {{"--wrong-answer-at", "1"},
       "\a\aError: reading ack or nak: got 0x41\n"
       "\a\aError: writing Configuration command failed: -5\n"
       "\a\aError: Download failed: -1\n"},
      {{"--wrong-answer-at", "18", "--wrong-answer", "0xff"},
       "Downloading Configuration succeeded\n"
       "\a\aError: reading ack or nak: got 0xff\n"
       "\a\aError: writing Rules command failed: -5\n"
       "\a\aError: Download failed: -3\n"},
      {{"--nak-packet", "3", "--naks", "1"},
       "Downloading Configuration succeeded\n"
       "Downloading Rules succeeded\n"},
  };
  for (const auto& c : cases) {
    // Traces only the first option and its value, which are enough to tell the cases apart.
    SCOPED_TRACE(c.sim_args[0] + " " + c.sim_args[1]);
    sim_session sim(c.sim_args);
    ASSERT_TRUE(sim.ok());
    const auto r = sim.run_host("connect 1\ndownload\ny\ny\ndisconnect\n");
    EXPECT_EQ(session_text(r), "Command> " + connected + "Command> " + conf_question +
                                   rules_question + c.lines + "Disconnected\nCommand> " +
                                   "\a\aError: not Connected!\nCommand> \n");
  }
}

// After the fifth NAK the utility gives up on the header: nothing else follows, neither data nor
// the finish packet.
TEST(download_e2e_test, five_naks_bring_exactly_five_copies) {
  sim_session sim({"--nak-packet", "1"});
  ASSERT_TRUE(sim.ok());
  sim.run_host("connect 1\ndownload\ny\ny\n");
  const std::string h = conf_header();
  EXPECT_EQ(after_command(sim), h + h + h + h + h);
}

TEST(download_e2e_test, a_nak_brings_the_same_packet_again_at_once) {
  sim_session sim({"--nak-packet", "3", "--naks", "1"});
  ASSERT_TRUE(sim.ok());
  sim.run_host("connect 1\ndownload\ny\ny\n");
  // With no rule file the rules header has no data packets after it. The count is 1 + 16 (15 × 64
  // + 8 bytes carry the 904-byte record) + 1 repeat + 1 + 1.
  const auto p = packets(after_command(sim));
  // conf header, 16 data packets with the third packet twice, rules header,
  // finish
  ASSERT_EQ(p.size(), 20u);
  EXPECT_EQ(p[2], p[3]);
  // Guards against the equality above passing only because every packet looks alike.
  EXPECT_NE(p[1], p[2]);
}

TEST(download_e2e_test, a_silent_device_is_given_five_seconds) {
  // Silent from the first data packet on; the device then takes the next
  // connection's interrupt and answers it.
  sim_session sim({"--silent-at", "2"});
  // With "--silent-at 2" the first data packet goes unanswered.
  ASSERT_TRUE(sim.ok());
  const auto r = sim.run_host("connect 1\ndownload\ny\ny\nconnect 1\n");
  EXPECT_EQ(session_text(r), "Command> " + connected + "Command> " + conf_question +
                                 rules_question +
                                 "\a\aError: reading ack or nak: 0\n"
                                 "\a\aError: writing data pkt: -4\n"
                                 "\a\aError: writing Configuration file failed: -3\n"
                                 "\a\aError: Download failed: -2\n"
                                 "Disconnected\nCommand> " +
                                 connected + "Command> \n");
  // The utility waited for the answer from the packet's last byte until it
  // gave up, closed and interrupted the device for the next connection.
  const std::string sent = after_command(sim);
  // The sent bytes must cover the 21-byte header, one 64-byte data packet and the interrupt byte
  // after them.
  ASSERT_GE(sent.size(), 21u + 64u + 1u);
  // Exactly two packets before the interrupt means the unanswered packet was not sent again.
  EXPECT_EQ(packets(sent.substr(0, 21 + 64)).size(), 2u);
  EXPECT_EQ(sent[21 + 64], '\x03');
  const auto wire = sim.wire();
  std::vector<wire_byte> in;
  // Only bytes the device received ('R') are kept. Their positions line up with received(), so the
  // command offset indexes them directly.
  for (const auto& b : wire)
    if (b.kind == 'R') in.push_back(b);
  const std::size_t command_at = sim.received().find("download\n") + 9;
  const auto& last_of_packet = in.at(command_at + 21 + 64 - 1);
  const auto& interrupt = in.at(command_at + 21 + 64);
  // The wire timestamps are in microseconds.
  const double waited = static_cast<double>(interrupt.t_us - last_of_packet.t_us) / 1e6;
  EXPECT_GE(waited, 5.0);
  EXPECT_LT(waited, 6.0);  // 5010 ms, then the next connect's 110 ms drain window
}

TEST(download_e2e_test, the_whole_road_leaves_the_device_holding_the_records) {
  temp_dir dir;
  sim_session sim({"--download-save", dir.path() + "/device"});
  ASSERT_TRUE(sim.ok());
  // EXAMPLES_DIR is a string literal, so each path joins with it at compile time.
  const std::string cfg = EXAMPLES_DIR "/station.cfg", rul = EXAMPLES_DIR "/filter.rul";
  // With both files loaded the download asks no questions, and the connect names 19200 explicitly.
  const auto r = sim.run_host("configure " + cfg + "\nrules " + rul +
                              "\nconnect 1 19200\ndownload\ndisconnect\n");
  const std::string out = session_text(r);
  // find rather than equality, because the configure and rules commands print their own output
  // first.
  EXPECT_NE(out.find("Command> " + connected + "Command> " + succeeded +
                     "Command> \a\aError: not Connected!\n"),
            std::string::npos)
      << out;

  // The same files read here give the records the utility sent.
  configuration conf;
  rule_set loaded;
  captured([&] {
    ASSERT_EQ(conf_process(cfg.c_str(), conf), 0);
    ASSERT_EQ(rules_process(rul.c_str(), loaded), 0);
  });
  // The record the device should hold combines the loaded configuration with the rule set,
  // including its rule count.
  const conf_record conf_rec = device_record(conf, loaded);
  const rule_record* rule_table = loaded.table;
  std::uint8_t wire[CONF_REC_SIZE];
  conf_rec_to_wire(conf_rec, wire);
  EXPECT_EQ(file_text(dir.path() + "/device.conf"),
            std::string(reinterpret_cast<char*>(wire), CONF_REC_SIZE));
  std::string rules;
  // Rules go out in table order, and only the first rule_count entries.
  for (int i = 0; i < conf_rec.rule_count; ++i) {
    std::uint8_t w[RULE_REC_SIZE];
    rule_rec_to_wire(rule_table[i], w);
    rules.append(reinterpret_cast<char*>(w), RULE_REC_SIZE);
  }
  EXPECT_EQ(conf_rec.rule_count, 11);
  EXPECT_EQ(file_text(dir.path() + "/device.rules"), rules);
  // The device's text file is the same three displays the utility prints, followed by the
  // simulator's note about the rate it answered at.
  EXPECT_EQ(file_text(dir.path() + "/device.txt"),
            captured([&] {
              conf_display(conf_rec, conf.digi_path_count);
              path_edit_display(conf_rec);
              rules_display(conf_rec, rule_table);
            }) + "After the download the device answered at 4800 baud, its GPS rate (a GPS is "
                 "attached).\n");
}

// The device runs the configuration it took: the next connect without a
// rate (which takes the configuration's) finds it, the old rate does not,
// and the log says where it went. --fixed-rate keeps the old rate.
TEST(download_e2e_test, the_device_answers_at_the_rate_of_the_configuration_it_took) {
  temp_dir dir;
  // For this file the device is expected to answer at the host rate, 9600, after the download.
  const std::string no_gps = dir.write("no-gps.cfg", "call N0CALL\nhost 9600\ngps 4800\n");
  const std::string gps = EXAMPLES_DIR "/station.cfg";
  const struct {
    std::vector<std::string> sim_args;
    std::string cfg;
    std::string next_connect;
    std::string answer;
    std::string note;
  } cases[] = {
      {{},
       gps,
       "connect 1\n",
       "Connecting at 4800...\n\aConnected at 4800\n",
       "After the download the device answered at 4800 baud, its GPS rate (a GPS is attached)."},
      {{},
       no_gps,
       "connect 1\n",
       "Connecting at 9600...\n\aConnected at 9600\n",
       "After the download the device answered at 9600 baud, its host rate."},
      {{"--fixed-rate"},
       gps,
       "connect 1 19200\n",
       connected,
       "After the download the device stayed at 19200 baud (--fixed-rate), not at its GPS rate "
       "4800."},
  };
  for (const auto& c : cases) {
    sim_session sim(c.sim_args);
    ASSERT_TRUE(sim.ok());
    // A configuration is loaded, so only the rules question comes up and one "y" answers it.
    const auto r = sim.run_host("configure " + c.cfg + "\nconnect 1 19200\ndownload\ny\n" +
                                c.next_connect + "disconnect\n");
    // The next connect must reach the device at the case's rate right after the download reported
    // success.
    EXPECT_NE(session_text(r).find(succeeded + "Command> " + c.answer + "Command> Disconnected\n"),
              std::string::npos)
        << c.note << "\n"
        << session_text(r);
    // Each session logs exactly one note, the one naming the rate.
    EXPECT_EQ(sim.notes(), std::vector<std::string>{c.note});
  }
  // The rate a connect uses with no configuration loaded no longer answers.
  sim_session sim;
  ASSERT_TRUE(sim.ok());
  // Each run_host starts a new utility process, so the second run below has no configuration
  // loaded.
  sim.run_host("configure " + gps + "\nconnect 1 19200\ndownload\ny\n");
  const auto r = sim.run_host("connect 1\n");
  EXPECT_NE(session_text(r).find("Connecting at 19200...\n\n\a\aError: did not receive the "
                                 "Zentrovane prompt!\n"),
            std::string::npos)
      << session_text(r);
}
