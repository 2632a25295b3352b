// The download's exchanges with a scripted device: retries, failures at each
// step, and the bytes of a whole download.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conf_rec.h"
#include "crc16.h"
#include "download.h"
#include "fake_port.h"
#include "link.h"
#include "rule_rec.h"
#include "serial_port.h"
#include "stdout_capture.h"

namespace {

// The records a download sends, as the shell hands them over.
conf_record conf_rec = conf_default;
// Zeroed again in SetUp, so each test starts with an empty table.
rule_record rule_table[RULE_MAX];
// Tests change the shared global conf_rec, so SetUp and TearDown both reset it with this.
void conf_load_defaults() { conf_rec = conf_default; }

using bytes = std::vector<std::uint8_t>;

constexpr int SILENT = -1;  // the device lets the answer read time out
// Makes fake_write refuse the packet this script entry belongs to, before anything is recorded or
// read.
constexpr int WRITE_FAILS = -2;

// A device that records every write and answers packets from a script:
// script[i] is the answer to the i-th packet transmission (ACK when the
// script is shorter). Answers are only given to reads of one byte; the drain
// read gets the echo.
struct scripted_device {
  // Every successful write in order; in a full download writes[0] is the command and each later
  // entry is one packet transmission.
  std::vector<bytes> writes;
  std::vector<int> script;
  // The index of the next script entry, moved on by each one-byte read. A transmission that failed
  // to write reads no answer, so it uses no entry.
  std::size_t answered = 0;
  // Handed once to the first multi-byte read, then cleared.
  bytes echo;
  std::vector<std::pair<int, int>> reads;  // size, time-out
  // Fails only the very first write, the one that carries the command.
  bool command_write_fails = false;
  int read_timeout = 0;  // of the read the port was last set up for
};
scripted_device dev;
// Only its address matters: fake open returns it as the device handle.
int port_token;  // its address is the open port's handle

bool fake_write(serial_device*, const void* buf, int len, int* sent) {
  const auto* p = static_cast<const std::uint8_t*>(buf);
  *sent = 0;
  // An empty writes list means this is the command write.
  if (dev.writes.empty() && dev.command_write_fails) return false;
  // A packet write fails when the answer scripted for it says so.
  if (!dev.writes.empty() && dev.answered < dev.script.size() &&
      dev.script[dev.answered] == WRITE_FAILS)
    return false;
  dev.writes.emplace_back(p, p + len);
  *sent = len;
  return true;
}

bool fake_read(serial_device*, void* buf, int size, int* got) {
  // Every read is logged with its size and the time-out set up before it, so tests can check both.
  dev.reads.emplace_back(size, dev.read_timeout);
  auto* out = static_cast<std::uint8_t*>(buf);
  // A read longer than one byte is the drain after the command, and it gets the echo, up to its
  // size.
  if (size != 1) {
    const int n = std::min<int>(size, static_cast<int>(dev.echo.size()));
    if (n > 0) std::memcpy(out, dev.echo.data(), static_cast<std::size_t>(n));
    dev.echo.clear();
    *got = n;
    return true;
  }
  // A script that has run out answers ACK, so scripts need only describe the start of an exchange.
  const int answer = dev.answered < dev.script.size() ? dev.script[dev.answered] : DWN_ACK;
  ++dev.answered;
  *got = 0;
  // Silence is a successful read with zero bytes, which is what a timed-out read returns.
  if (answer == SILENT) return true;
  out[0] = static_cast<std::uint8_t>(answer);
  *got = 1;
  return true;
}

const serial_ops scripted_ops = capable_port({
    .open = [](const char*, int*) { return reinterpret_cast<serial_device*>(&port_token); },
    .set_timeouts =
        [](serial_device*, const port_timeouts& t) {
          // READ_SLACK_MS is taken back off, so read_timeout holds the time-out the caller asked
          // for, for example 5000 for an answer.
          dev.read_timeout = static_cast<int>(t.read_constant - READ_SLACK_MS);
          return true;
        },
    .read = fake_read,
    .write = fake_write,
    .last_error = [](serial_device*) { return EPIPE; },
});

// What the port itself prints when a write of len bytes fails.
std::string failed_write(int len) {
  // COM3 comes from SetUp opening port number 3.
  return "\a\aError: wrote 0 of " + std::to_string(len) + ", got error on port COM3: Broken pipe\n";
}

class DownloadExchange : public testing::Test {
 protected:
  void SetUp() override {
    conf_load_defaults();
    std::memset(rule_table, 0, sizeof rule_table);
    // Opening through scripted_ops must succeed; connected is then set directly, as a connect
    // command would leave it.
    ASSERT_EQ(open_port_number(conn, 3, 19200), PORT_OK);
    conn.connected = true;
    // Resetting after the open means each test sees only its own writes and reads.
    dev = scripted_device{};
  }
  void TearDown() override {
    close_connection(conn);
    conf_load_defaults();
  }

  connection conn{scripted_ops};

  static std::vector<int> packet_sizes(std::size_t from = 0) {
    std::vector<int> sizes;
    for (std::size_t i = from; i < dev.writes.size(); ++i)
      sizes.push_back(static_cast<int>(dev.writes[i].size()));
    return sizes;
  }

  // The payloads of the data packets writes[from, to), joined.
  static bytes payload_of(std::size_t from, std::size_t to) {
    bytes all;
    for (std::size_t i = from; i < to; ++i)
      all.insert(all.end(), dev.writes[i].begin() + 2, dev.writes[i].end() - 2);
    return all;
  }
};

// Helpers that build scripts such as four NAKs followed by an ACK.
std::vector<int> repeat(int value, int times) { return std::vector<int>(times, value); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Return values: the packet length (7) on ACK, -6 after five NAKs, -5 for a wrong byte, -4 for
// silence and -3 for a failed write. Five NAKs mean five sends, not six.
TEST_F(DownloadExchange, AnswersToOnePacket) {
  const struct {
    const char* what;
    std::vector<int> script;
    int result;
    std::size_t sends;
    std::string output;
  } cases[] = {
      {"ack", {DWN_ACK}, 7, 1, ""},
      {"nak then ack", {DWN_NAK, DWN_ACK}, 7, 2, ""},
      {"four naks then ack", repeat(DWN_NAK, 4) + std::vector<int>{DWN_ACK}, 7, 5, ""},
      {"five naks", repeat(DWN_NAK, 5), -6, 5, ""},
      {"wrong byte", {0x41}, -5, 1, "\a\aError: reading ack or nak: got 0x41\n"},
      {"wrong byte after a nak",
       {DWN_NAK, 0xFF},
       -5,
       2,
       "\a\aError: reading ack or nak: got 0xff\n"},
      {"silence", {SILENT}, -4, 1, "\a\aError: reading ack or nak: 0\n"},
      {"silence after a nak", {DWN_NAK, SILENT}, -4, 2, "\a\aError: reading ack or nak: 0\n"},
      {"write fails", {WRITE_FAILS}, -3, 0, failed_write(7) + "\a\aError: writing pkt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dev = scripted_device{};
    // Without this placeholder fake_write would take the packet for the command, and the script
    // would not apply to it.
    dev.writes.push_back(bytes{});  // stands for the command already sent
    dev.script = c.script;
    // The length and CRC bytes start at zero; dwn_write_pkt fills them, which gives 0x00 0x07 and
    // 0x3D 0x35 for "abc".
    std::uint8_t pkt[7] = {0, 0, 'a', 'b', 'c', 0, 0};
    int r = 0;
    EXPECT_EQ(captured([&] { r = dwn_write_pkt(conn, pkt, 7); }), c.output);
    EXPECT_EQ(r, c.result);
    ASSERT_EQ(dev.writes.size(), c.sends + 1);
    for (std::size_t i = 1; i < dev.writes.size(); ++i)
      EXPECT_EQ(dev.writes[i], (bytes{0x00, 0x07, 0x61, 0x62, 0x63, 0x3D, 0x35}));
    // Every answer is read one byte at a time with a 5000 ms time-out, including the reads after a
    // NAK.
    for (auto [size, timeout] : dev.reads) {
      EXPECT_EQ(size, 1);
      EXPECT_EQ(timeout, 5000);
    }
  }
}

// Each packet carries at most 60 data bytes plus 4 framing bytes. 904 = 15 × 60 + 4 gives fifteen
// 64-byte packets and one 8-byte packet, and 61 splits into 60 + 1, giving 64 and 5.
TEST_F(DownloadExchange, FileGoesInSixtyBytePackets) {
  const struct {
    int len;
    std::vector<int> sizes;
  } cases[] = {
      {904, repeat(64, 15) + std::vector<int>{8}},
      {840, repeat(64, 14)},
      {28, {32}},
      {60, {64}},
      {61, {64, 5}},
      {1, {5}},
  };
  bytes data(904);
  // The bytes differ from their neighbours, so a dropped or reordered chunk changes the joined
  // payload.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.len);
    dev = scripted_device{};
    EXPECT_EQ(dwn_write_file(conn, data.data(), c.len), c.len);
    EXPECT_EQ(packet_sizes(), c.sizes);
    EXPECT_EQ(payload_of(0, dev.writes.size()), bytes(data.begin(), data.begin() + c.len));
    // A finished packet, with its CRC included, checks to zero under CRC_INIT.
    for (const auto& p : dev.writes) EXPECT_EQ(crc16(CRC_INIT, p.data(), p.size()), 0);
  }
}

TEST_F(DownloadExchange, FileStopsAtTheFirstFailedPacket) {
  bytes data(200, 0x33);
  // The 200 bytes make packets of 60, 60, 60 and 20; the third gets 0x00, so the fourth is never
  // written.
  dev.script = {DWN_ACK, DWN_ACK, 0x00};  // third packet gets a bad answer
  int r = 0;
  EXPECT_EQ(captured([&] { r = dwn_write_file(conn, data.data(), 200); }),
            "\a\aError: reading ack or nak: got 0x00\n"
            "\a\aError: writing data pkt: -5\n");
  EXPECT_EQ(r, -3);
  EXPECT_EQ(dev.writes.size(), 3u);
}

TEST_F(DownloadExchange, WholeDownloadWithoutRules) {
  conf_rec.altitude = 1234;
  std::strcpy(conf_rec.station_call, "N0CALL");
  // This is what the drain read finds after the command.
  dev.echo = {'d', 'o', 'w', 'n', 'l', 'o', 'a', 'd', '\r', '\n'};
  EXPECT_EQ(captured([&] { download_command(conn, conf_rec, rule_table); }),
            "Downloading Configuration succeeded\n"
            "Downloading Rules succeeded\n"
            "Disconnected\n");
  // A successful download leaves the connection closed.
  EXPECT_EQ(conn.connected, 0);

  const std::string command(dev.writes[0].begin(), dev.writes[0].end());
  EXPECT_EQ(command, "download\n");
  // With the default rule count no rules data follow: the configuration header, 15 × 64 + 8 of
  // configuration data, the rules header and the finish packet.
  EXPECT_EQ(packet_sizes(1), (repeat(21, 1) + repeat(64, 15) + std::vector<int>{8, 21, 21}));
  std::uint8_t wire[CONF_REC_SIZE];
  conf_rec_to_wire(conf_rec, wire);
  // Writes 2 to 17 are the 16 configuration data packets, since 0 is the command and 1 the header.
  EXPECT_EQ(payload_of(2, 18), bytes(wire, wire + CONF_REC_SIZE));
  // Header bytes 2 to 18 are a 12-byte name field and a 5-byte size text, both zero-padded.
  const std::string rules_header(dev.writes[18].begin() + 2, dev.writes[18].begin() + 19);
  EXPECT_EQ(rules_header, std::string("rules\0\0\0\0\0\0\0"
                                      "0\0\0\0\0",
                                      17));
  const std::string finish(dev.writes[19].begin() + 2, dev.writes[19].begin() + 19);
  EXPECT_EQ(finish, std::string("-cestfini-\0\0\0\0\0\0\0", 17));
  // The drain comes first and is short; every answer waits up to 5 s.
  ASSERT_FALSE(dev.reads.empty());
  // The drain is the only 64-byte read, and it waits only 10 ms.
  EXPECT_EQ(dev.reads[0], (std::pair<int, int>{64, 10}));
  // One drain plus one answer for each of the 19 packets, with no retries.
  EXPECT_EQ(dev.reads.size(), 1u + 19u);
}

// One rule is 28 bytes on the wire: 3 rules make 84 bytes, sent as 60 + 24 in packets of 64 and
// 28, and 30 rules fill fourteen full packets.
TEST_F(DownloadExchange, RulesFollowTheirHeader) {
  const struct {
    int count;
    const char* size_text;
    std::vector<int> sizes;
  } cases[] = {
      {1, "28", {32}},
      {3, "84", {64, 28}},
      {30, "840", repeat(64, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    dev = scripted_device{};
    // Every slot differs, so sending the wrong slice of the table changes the expected bytes.
    for (int i = 0; i < RULE_MAX; ++i) {
      rule_table[i].kind = static_cast<std::uint8_t>(53 + i % 7);
      rule_table[i].line_no = static_cast<std::int16_t>(i + 1);
      rule_table[i].arg[0][0] = static_cast<std::uint8_t>(i);
    }
    conf_rec.rule_count = static_cast<std::uint16_t>(c.count);
    EXPECT_EQ(captured([&] { EXPECT_EQ(dwn_download(conn, conf_rec, rule_table), 0); }),
              "Downloading Configuration succeeded\nDownloading Rules succeeded\n");
    // conf header, 16 conf packets, rules header, rules packets, finish
    const std::size_t rules_at = 18;
    // The extra packet is the finish packet.
    ASSERT_EQ(dev.writes.size(), rules_at + c.sizes.size() + 1);
    const auto& hdr = dev.writes[rules_at - 1];
    // The rule byte count as text, zero-padded to the 5-byte field.
    EXPECT_EQ(std::string(hdr.begin() + 14, hdr.begin() + 19),
              std::string(c.size_text) + std::string(5 - std::strlen(c.size_text), '\0'));
    std::vector<int> sizes;
    for (std::size_t i = rules_at; i < rules_at + c.sizes.size(); ++i)
      sizes.push_back(static_cast<int>(dev.writes[i].size()));
    EXPECT_EQ(sizes, c.sizes);
    bytes expected(static_cast<std::size_t>(c.count) * RULE_REC_SIZE);
    for (int i = 0; i < c.count; ++i) rule_rec_to_wire(rule_table[i], &expected[i * RULE_REC_SIZE]);
    EXPECT_EQ(payload_of(rules_at, rules_at + c.sizes.size()), expected);
    // The configuration sent carries the same count.
    EXPECT_EQ(dev.writes[2][2 + 68 - 60], c.count);  // low byte of rule_count
  }
}

TEST_F(DownloadExchange, EachFailingStepHasItsLines) {
  // Packet numbers count transmissions: 0 is the conf header, 1..16 the
  // configuration data, 17 the rules header, 18 the one rules packet, 19 the
  // finish packet.
  const struct {
    std::vector<int> script;
    std::string output;
  } cases[] = {
      {repeat(DWN_NAK, 5),
       "\a\aError: writing Configuration command failed: -6\n"
       "\a\aError: Download failed: -1\n"},
      {{SILENT},
       "\a\aError: reading ack or nak: 0\n"
       "\a\aError: writing Configuration command failed: -4\n"
       "\a\aError: Download failed: -1\n"},
      {repeat(DWN_ACK, 5) + std::vector<int>{0x07},
       "\a\aError: reading ack or nak: got 0x07\n"
       "\a\aError: writing data pkt: -5\n"
       "\a\aError: writing Configuration file failed: -3\n"
       "\a\aError: Download failed: -2\n"},
      {repeat(DWN_ACK, 17) + repeat(DWN_NAK, 5),
       "Downloading Configuration succeeded\n"
       "\a\aError: writing Rules command failed: -6\n"
       "\a\aError: Download failed: -3\n"},
      {repeat(DWN_ACK, 18) + std::vector<int>{WRITE_FAILS},
       "Downloading Configuration succeeded\n" + failed_write(32) +
           "\a\aError: writing pkt\n"
           "\a\aError: writing data pkt: -3\n"
           "\a\aError: writing Rules file failed: -3\n"
           "\a\aError: Download failed: -4\n"},
      {repeat(DWN_ACK, 19) + std::vector<int>{SILENT},
       "Downloading Configuration succeeded\n"
       "Downloading Rules succeeded\n"
       "\a\aError: reading ack or nak: 0\n"
       "\a\aError: error writing finish pkt: -4\n"
       "\a\aError: Download failed: -5\n"},
  };
  // The final "Download failed" code names the failing stage: -1 for the configuration command, -2
  // for the configuration file, -3 for the rules command, -4 for the rules file and -5 for the
  // finish packet.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    dev = scripted_device{};
    dev.script = c.script;
    // A single rule makes exactly one 32-byte rules packet, which the WRITE_FAILS case depends on.
    conf_rec.rule_count = 1;
    // Each download disconnects, so every case reconnects by hand.
    conn.connected = true;
    EXPECT_EQ(captured([&] { download_command(conn, conf_rec, rule_table); }),
              std::string(c.output) + "Disconnected\n");
    // Whichever step fails, the download still closes the connection.
    EXPECT_EQ(conn.connected, 0);
  }
}

// The command is 9 bytes, "download\n".
TEST_F(DownloadExchange, FailedCommandWriteKeepsTheConnection) {
  dev.command_write_fails = true;
  EXPECT_EQ(captured([&] { download_command(conn, conf_rec, rule_table); }),
            failed_write(9) + "\a\aError: wrote Download command, got error on port COM3\n");
  // A failed command write keeps the connection and stops before the drain read or any packet.
  EXPECT_EQ(conn.connected, 1);
  EXPECT_TRUE(dev.writes.empty());
  EXPECT_TRUE(dev.reads.empty());
}
