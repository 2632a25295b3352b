// The firmware update over links that die without a word, through a real
// ser2net on loopback and the relay: silent cuts, answers lost for seconds,
// an outage, a slow flash. Each run is judged by what the device kept: every
// record in order (a copy only where an answer was lost), the end-of-file
// record acknowledged, and its memory equal to the file's. A device that
// started its firmware before the utility heard the last answer is not told
// to be without firmware.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delay_relay.h"
#include "fault_site.h"
#include "file_text.h"
#include "firmware_texts.h"
#include "run_program.h"
#include "ser2net_server.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

#define ASSERT_SITE(s)                                                                        \
  ASSERT_FALSE(ser2net_path().empty()) << "ser2net is missing: scripts/install-deps.sh test"; \
  ASSERT_TRUE((s).ok())

// The update completed and the device holds the file.
void expect_complete(const update_outcome& o) {
  const std::string shown = o.run.out + o.run.err;
  EXPECT_TRUE(o.succeeded) << shown;
  EXPECT_FALSE(o.run.timed_out);
  EXPECT_TRUE(o.records.in_order) << shown;
  EXPECT_TRUE(o.eof_acknowledged);
  EXPECT_TRUE(o.image_equal);
}

struct link_case {
  const char* name;
  int delay_ms;
  relay_faults faults;
  std::vector<std::string> sim_args;
  const char* scheme;
};

// Runs one case on a fresh site; *counted is how many of the relay's silent
// faults it played, *url_used the port word the utility was given.
update_outcome run_case(const link_case& c, const std::string& fw, int* counted,
                        std::string* url_used, double limit_s = 90) {
  fault_site s(c.sim_args);
  if (ser2net_path().empty() || !s.ok()) return {};
  const bool raw = std::string(c.scheme) == "socket";
  delay_relay relay(raw ? s.server.raw_port() : s.server.telnet_port(), c.delay_ms, c.faults);
  *url_used = relay.url(c.scheme);
  update_outcome o = s.update(*url_used, fw, limit_s);
  *counted = relay.silent_cuts_done() + relay.losses_done() + relay.outages_done();
  return o;
}

relay_faults silent_cuts(std::vector<long> at, bool ipv6 = false) {
  relay_faults f;
  f.silent_cuts = std::move(at);
  f.ipv6 = ipv6;
  return f;
}

}  // namespace

// A dead tunnel twice, over rfc2217:// and socket://, and once from ::1:
// each time the utility finds the link silent, connects again and sends the
// unanswered record again.
TEST(LinkFaultsE2e, SilentCutsReconnectAndTheDeviceHoldsTheFile) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(30));
  const link_case cases[] = {
      {"rfc2217, two silent cuts", 50, silent_cuts({500, 1000}), {}, "rfc2217"},
      {"socket, one silent cut", 50, silent_cuts({600}), {}, "socket"},
      {"rfc2217 from ::1, one silent cut", 20, silent_cuts({700}, true), {}, "rfc2217"},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(ser2net_path().empty()) << "ser2net is missing: scripts/install-deps.sh test";
    int counted = 0;
    std::string url;
    const update_outcome o = run_case(c, fw, &counted, &url);
    expect_complete(o);
    EXPECT_EQ(counted, static_cast<int>(c.faults.silent_cuts.size()));
    EXPECT_EQ(count(o.run.out, "Reconnected to " + url), c.faults.silent_cuts.size()) << o.run.out;
    EXPECT_NE(o.run.out.find("Reconnecting to " + url + " in"), std::string::npos) << o.run.out;
  }
}

// The device's answers lost for 4 s while what the utility sends still
// reaches it.
TEST(LinkFaultsE2e, AnswersLostForSecondsAreWaitedOut) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(24));
  relay_faults lost;
  lost.lost_answers = {{700, 4000}};
  ASSERT_FALSE(ser2net_path().empty()) << "ser2net is missing: scripts/install-deps.sh test";
  int counted = 0;
  std::string url;
  const update_outcome o = run_case({"answers lost", 50, lost, {}, "rfc2217"}, fw, &counted, &url);
  expect_complete(o);
  EXPECT_EQ(counted, 1);
}

// An outage of 20 s: the connections the utility makes meanwhile are taken
// and answer nothing; the first one after it carries the rest.
TEST(LinkFaultsE2e, AnOutageOf20SecondsIsWaitedOut) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(24));
  relay_faults outage;
  outage.outages = {{600, 20000}};
  fault_site s;
  ASSERT_SITE(s);
  delay_relay relay(s.server.telnet_port(), 50, outage);
  const update_outcome o = s.update(relay.url(), fw, 120);
  expect_complete(o);
  EXPECT_EQ(relay.outages_done(), 1);
  EXPECT_GE(relay.black_holed(), 1);
  EXPECT_EQ(count(o.run.out, "Reconnected to " + relay.url()), 1u) << o.run.out;
  EXPECT_GE(o.seconds, 20.0);
}

// A flash that takes 60 ms a record and 1.5 s on every seventh line, over
// 100 ms each way: the server answers while the device is busy, so a slow
// answer is never taken for a lost link (a record may be sent again).
TEST(LinkFaultsE2e, ASlowFlashIsWaitedFor) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(20));
  const link_case c = {
      "slow flash", 100, {}, {"--fw-write-ms", "60", "--fw-slow", "7:1500"}, "rfc2217"};
  int counted = 0;
  std::string url;
  const update_outcome o = run_case(c, fw, &counted, &url);
  expect_complete(o);
  EXPECT_EQ(o.run.out.find("Reconnecting"), std::string::npos) << o.run.out;
}

// The end-of-file record reached the device, which acknowledged it and
// started its firmware, but the link died with the answer on it. Sent again,
// the record gets no answer: the utility says the device may have finished
// and how to check, not that it holds no complete firmware.
TEST(LinkFaultsE2e, ALostLastAnswerFromAStartedDeviceMayHaveFinished) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string hex = hex_image(8);
  const std::string fw = dir.write("fw.hex", hex);
  // Where the end-of-file record ends in what the utility sends: found on a
  // clean run, the same up to there on the next.
  long eof_end = -1;
  {
    fault_site clean({"--fw-start-after-eof"});
    ASSERT_SITE(clean);
    delay_relay relay(clean.server.telnet_port(), 20);
    expect_complete(clean.update(relay.url(), fw, 60));
    const std::string up = relay.sent_up();
    const std::size_t at = up.find(":00000001FF\r");
    ASSERT_NE(at, std::string::npos);
    eof_end = static_cast<long>(at + 12);
  }
  fault_site s({"--fw-start-after-eof"});
  ASSERT_SITE(s);
  delay_relay relay(s.server.telnet_port(), 20, silent_cuts({eof_end}));
  const update_outcome o = s.update(relay.url(), fw, 90);
  const std::string shown = o.run.out + o.run.err;
  EXPECT_EQ(relay.silent_cuts_done(), 1);
  EXPECT_TRUE(o.eof_acknowledged);
  EXPECT_TRUE(o.image_equal);
  EXPECT_FALSE(o.succeeded) << shown;
  // The guidance says how to check: connect to the device.
  const std::size_t said = shown.find(MAY_HAVE_FINISHED);
  ASSERT_NE(said, std::string::npos) << shown;
  const std::size_t line = shown.rfind('\n', said);
  EXPECT_NE(shown.find("connect", line == std::string::npos ? 0 : line), std::string::npos)
      << shown;
  // Not the stop's guidance, which would send the operator to power-cycle a
  // device that may be running its new firmware.
  EXPECT_EQ(shown.find(NO_FIRMWARE_GUIDANCE), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Error: Firmware update stopped"), std::string::npos) << shown;
}
