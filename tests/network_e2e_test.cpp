// The utility against the simulated device through a real ser2net on
// loopback: rfc2217:// sets the line at the server, socket:// runs at the
// rate its name gives and refuses any other, a server that goes away ends the command only, and a
// relay that delays each direction shows the link holding at a distant site.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "delay_relay.h"
#include "file_text.h"
#include "firmware_texts.h"
#include "live_program.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

namespace {

const std::string STATION = EXAMPLES_DIR "/station.cfg";
const std::string FILTER = EXAMPLES_DIR "/filter.rul";
const std::string DOWNLOADED =
    "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n";
const std::string FIRMWARE_OK = "\a\aFirmware update succeeded!\n";

// What the device received from the download command on.
std::string download_bytes(const sim_session& sim) {
  const std::string all = sim.received();
  const std::size_t at = all.find("download\n");
  return at == std::string::npos ? "" : all.substr(at);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The device's path, its ser2net, and a utility session in front of them.
struct site {
  explicit site(const std::vector<std::string>& sim_args = {}, long rate = 19200)
      : sim(sim_args), server(sim.ok() ? sim.path() : "", rate) {}
  sim_session sim;
  ser2net_server server;
  bool ok() const { return sim.ok() && server.ok(); }
  static std::string sim_text(const std::string& path) { return slurp(path); }
};

#define ASSERT_SITE(s)                                                                        \
  ASSERT_FALSE(ser2net_path().empty()) << "ser2net is missing: scripts/install-deps.sh test"; \
  ASSERT_TRUE((s).ok())

}  // namespace

// Firmware at the loader's 19200, then a session that changes the rate,
// tests the line and downloads: the device takes every byte it takes on a
// local port, 0xFF bytes included.
TEST(NetworkE2e, Rfc2217CarriesFirmwareRateChangeSerialTestAndDownload) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(40));
  const std::string download_script =
      "configure " + STATION + "\nrules " + FILTER + "\nconnect 1 19200\ndownload\n";
  std::string local_download;
  {
    sim_session direct;
    ASSERT_TRUE(direct.ok());
    const program_result r = direct.run_host(download_script);
    ASSERT_NE(r.out.find(DOWNLOADED), std::string::npos) << r.out;
    local_download = download_bytes(direct);
  }
  ASSERT_NE(local_download.find('\xff'), std::string::npos);

  site s({"--fw-save", dir.path() + "/lines.txt"});
  ASSERT_SITE(s);
  const std::string url = s.server.rfc2217();
  const std::string trace = dir.path() + "/wire.trace";
  const program_result r = run_program(
      {ZENTROHOST_PATH, "--trace", trace},
      "configure " + STATION + "\nrules " + FILTER + "\nfirmware " + url + " " + fw +
          "\ny\n\nconnect " + url + " 19200\nbaud 57600\nserialtest 3\ndownload\nexit\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(FIRMWARE_OK), std::string::npos) << r.out;
  std::string records;
  for (const std::string& line : record_lines(hex_image(40))) records += line + "\n";
  EXPECT_EQ(slurp(dir.path() + "/lines.txt"), records);
  EXPECT_NE(r.out.find("Connecting at 57600...\n\aConnected at 57600\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Serial test passed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(DOWNLOADED), std::string::npos) << r.out;
  // The round trip is shown once a connection is made, on one line.
  EXPECT_NE(r.out.find("Network round trip to 127.0.0.1:" + std::to_string(s.server.telnet_port())),
            std::string::npos)
      << r.out;
  // The device answered the serial test and the download at 57600, which it
  // garbles at any other rate: the server's line followed the change.
  EXPECT_EQ(download_bytes(s.sim), local_download);
  // The trace holds the device's bytes, not the telnet layer's.
  const std::string traced = slurp(trace);
  EXPECT_NE(traced.find("version.|"), std::string::npos) << traced.substr(0, 2000);
  EXPECT_EQ(traced.find(" ff fa 2c "), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// The one message for a rate a socket:// port at rate cannot take.
std::string rate_refusal(const std::string& port, long asked, long rate) {
  return "\a\aError: cannot use " + std::to_string(asked) + " baud on " + port +
         ": a socket:// port runs at the rate of its server's line, " + std::to_string(rate) +
         " baud here: name the server's rate with socket://HOST:PORT?rate=N, or use rfc2217:// "
         "to change the rate from here\n";
}

// socket:// runs at the rate its name gives (19200 when it gives none) and
// refuses another before the device hears of it; a COM number mapped to a
// network port (ZENTROVANE_COMn, --port) opens it too.
TEST(NetworkE2e, SocketPortsRunAtTheServersRateAndRefuseAnother) {
  site s;
  ASSERT_SITE(s);
  run_options env;
  env.env.push_back({"ZENTROVANE_COM3", s.server.raw()});
  const program_result r =
      run_host("connect 3 19200\nserialtest 1\nbaud 57600\nserialtest 1\nexit\n", env);
  EXPECT_NE(r.out.find("\aConnected at 19200\n"), std::string::npos) << r.out;
  // The link stays up at its rate, and the device was never asked to move.
  EXPECT_EQ(count(r.out, "Serial test passed"), 2u) << r.out;
  EXPECT_EQ(s.sim.received().find("host"), std::string::npos);
  EXPECT_NE(r.out.find(rate_refusal("COM3", 57600, 19200)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Connected at 57600"), std::string::npos) << r.out;

  // A new connect at another rate is refused as well, before anything is
  // sent: the device got one version request from each run, its first connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // ser2net lets the port go
  const std::string url = s.server.raw();
  const program_result twice =
      run_host("connect " + url + "\ndisconnect\nconnect " + url + " 57600\nexit\n");
  EXPECT_NE(twice.out.find("Connecting at 19200...\n"), std::string::npos) << twice.out;
  EXPECT_NE(twice.out.find(rate_refusal(url, 57600, 19200)), std::string::npos) << twice.out;
  EXPECT_EQ(count(twice.out, "Connecting at"), 1u) << twice.out;
  EXPECT_EQ(twice.out.find("Connected at 57600"), std::string::npos) << twice.out;
  EXPECT_EQ(count(s.sim.received(), "version"), 2u) << s.sim.received();

  // The device was never told: it still answers at 19200, over RFC 2217 too.
  // ser2net takes a moment to release the device from the other accepter.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const program_result again = run_program({ZENTROHOST_PATH, "--port", "2=" + s.server.rfc2217()},
                                           "connect 2 19200\nbaud 57600\nexit\n");
  EXPECT_NE(again.out.find("\aConnected at 19200\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("\aConnected at 57600\n"), std::string::npos) << again.out;
}

// A server whose line runs at 57600: the name says so, connect takes that
// rate by itself, and the firmware loader's 19200 and any other rate are
// refused before the device hears a byte.
TEST(NetworkE2e, ASocketPortNamesTheRateOfItsServersLine) {
  site s({"--rate", "57600", "--line-rate"}, 57600);
  ASSERT_SITE(s);
  const std::string url = s.server.raw() + "?rate=57600";
  // The update is refused before its file is looked at.
  const program_result r = run_host("firmware " + url + " fw.hex\nconnect " + url +
                                    " 9600\nconnect " + url + "\nserialtest 2\nexit\n");
  EXPECT_NE(r.out.find(rate_refusal(url, 19200, 57600)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(rate_refusal(url, 9600, 57600)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Connecting at 57600...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\aConnected at 57600\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Serial test passed"), std::string::npos) << r.out;
  EXPECT_EQ(count(s.sim.received(), "version"), 1u) << s.sim.received();
  EXPECT_EQ(r.err, "");

  // The rate shows where the port is listed.
  run_options env;
  env.env.push_back({"ZENTROVANE_COM6", url});
  const program_result listed = run_host("ports\nexit\n", env);
  EXPECT_NE(
      listed.out.find(url + " network port, raw TCP at 57600 baud, mapped by ZENTROVANE_COM6"),
      std::string::npos)
      << listed.out;
}

// A server that refuses, a malformed name, a port without RFC 2217: each a
// message of its own, and the prompt comes back.
TEST(NetworkE2e, RefusedAndWrongServersAreClearFailures) {
  site s;
  ASSERT_SITE(s);
  const int closed = free_loopback_port();
  const std::string raw_as_telnet = "rfc2217://127.0.0.1:" + std::to_string(s.server.raw_port());
  const program_result r =
      run_host("connect rfc2217://127.0.0.1:" + std::to_string(closed) +
               "\nconnect rfc2217://[::1:80\nconnect " + raw_as_telnet + "\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(":" + std::to_string(closed) + ": Connection refused\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bad network port rfc2217://[::1:80: no ']'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(raw_as_telnet + ": the server 127.0.0.1:" +
                       std::to_string(s.server.raw_port()) + " does not speak RFC 2217"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(count(r.out, "Command> "), 4u) << r.out;
}

// ser2net turns a new client away while another holds its device, and for
// a moment after that one left (a command's run straight after another's).
// The connect begins its session once more a second later: a client that
// left meanwhile costs the operator nothing; one that stays gets the
// failure, about a second later than before; a Ctrl-C meanwhile cancels.
TEST(NetworkE2e, AConnectTurnedAwayByABusyServerTriesOnceMore) {
  site s;
  ASSERT_SITE(s);
  const std::string url = s.server.rfc2217();
  auto hold_port = [&s] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = loopback(s.server.telnet_port());
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // taken by ser2net
    return fd;
  };
  using clock = std::chrono::steady_clock;
  {
    const int holder = hold_port();
    std::thread leaves([holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      close(holder);
    });
    const program_result r = run_host("connect " + url + " 19200\nexit\n");
    leaves.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Network round trip to 127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Connected at 19200"), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(count(s.sim.received(), "version\n"), 1u);
  }
  const int holder = hold_port();
  const auto start = clock::now();
  const program_result r = run_host("connect " + url + " 19200\nexit\n");
  const double took = std::chrono::duration<double>(clock::now() - start).count();
  close(holder);
  // Turned away at the negotiation or at the first setting, as the server's
  // timing has it: either way the connect fails with the open's message.
  EXPECT_EQ(r.out.find("Connected at"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pen COM port " + url), std::string::npos) << r.out;
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 8.0);

  // A Ctrl-C during the second's pause cancels the connect as anywhere else.
  const int stays = hold_port();
  const interrupted_connect c = ctrl_c_during_connect(url + " 19200", 500);
  close(stays);
  ASSERT_TRUE(c.connecting) << c.out;
  EXPECT_TRUE(c.cancelled) << c.out << c.err;
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out.find("Error"), std::string::npos) << c.out;
}

// The server goes away in the middle of a download and of a firmware
// update: the command ends with the read's message (the download saying it
// can simply be run again, the update after trying the server again), the
// port is closed and the prompt comes back.
TEST(NetworkE2e, AServerKilledMidCommandEndsTheCommandOnly) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(400));
  const struct {
    const char* stage;
    std::vector<std::string> sim_args;
    std::string commands;
    std::string device_got;  // the device is mid-command once it received this
    int end_s;               // the command ends within this
    std::string out, says;   // what it says besides the loss
  } cases[] = {
      {"download",
       {"--silent-at", "3"},
       "connect URL 19200\ndownload\n",
       "download\n",
       10,
       "",
       "The network connection was cut: download can simply be run again.\n"},
      // The update waits for no server to come back (--reconnect-minutes 0)
      // and leaves the guidance of a stop.
      {"firmware",
       {"--line-rate"},
       "firmware URL " + fw + "\ny\n\n",
       ":10",
       20,
       " did not come back within 0:00 (--reconnect-minutes sets how long).\n",
       "has no complete firmware: power-cycle it and run the firmware update again.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    site s(c.sim_args);
    ASSERT_SITE(s);
    live_program host({ZENTROHOST_PATH, "--reconnect-minutes", "0"}, {});
    std::string commands = "configure " + STATION + "\nrules " + FILTER + "\n" + c.commands;
    commands.replace(commands.find("URL"), 3, s.server.rfc2217());
    host.send(commands);
    for (int i = 0; i < 200 && s.sim.received().find(c.device_got) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(s.sim.received().find(c.device_got), std::string::npos) << host.out();
    ASSERT_TRUE(host.wait_for("Connected at 19200\n", 10)) << host.out();
    const std::size_t before = host.out().size();
    s.server.kill();
    ASSERT_TRUE(host.wait_for("Command> ", c.end_s, before)) << host.out();
    EXPECT_NE(host.out().find(c.out, before), std::string::npos) << host.out();
    EXPECT_NE((host.out() + host.err()).find(c.says), std::string::npos)
        << host.out() << host.err();
    // Closed, or reset when it died with bytes unread.
    EXPECT_NE(host.err().find("Error: could not read on COM port " + s.server.rfc2217() + ": "),
              std::string::npos)
        << host.err();
    EXPECT_TRUE(host.err().find("closed the connection") != std::string::npos ||
                host.err().find("Connection reset by peer") != std::string::npos)
        << host.err();
    host.send("disconnect\nexit\n");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_NE(host.out().find("Error: not Connected!", before), std::string::npos) << host.out();
  }
}

// 150 ms each way: connect, the serial test, a download and a firmware
// update all succeed. Slow by nature, so the sanitized tree leaves it out.
TEST(NetworkE2e, ALinkOf150MsEachWayCarriesEveryCommand) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(12));
  site s;
  ASSERT_SITE(s);
  delay_relay relay(s.server.telnet_port(), 150);
  ASSERT_NE(relay.port(), 0);
  const program_result r =
      run_host("configure " + STATION + "\nrules " + FILTER + "\nfirmware " + relay.url() + " " +
                   fw + "\ny\n\nconnect " + relay.url() + " 19200\nserialtest 1\ndownload\nexit\n",
               run_options{{}, "", 90});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(FIRMWARE_OK), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Serial test passed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(DOWNLOADED), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "Network round trip"), 2u) << r.out;
  EXPECT_EQ(r.err, "");
}

// A site link as it is: 300 ms each way, or 100 ms with up to 200 ms more
// on each chunk, or a stall of two seconds in the middle of the records.
// The update completes, and the device got every record once, in order:
// over TCP no answer is lost, so nothing is ever sent twice.
TEST(NetworkE2e, FirmwareSurvivesDelayJitterAndAStall) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string image = hex_image(12);
  const std::string fw = dir.write("fw.hex", image);
  std::string records;
  for (const std::string& line : record_lines(image)) records += line + "\n";
  relay_faults jitter;
  jitter.jitter_ms = 200;
  jitter.seed = 27;
  relay_faults stall;
  stall.stalls = {{350, 2000}};  // a few records into the transfer
  const struct {
    const char* link;
    int delay_ms;
    relay_faults faults;
  } cases[] = {
      {"300 ms", 300, {}}, {"100 ms + 0-200 ms", 100, jitter}, {"a 2 s stall", 150, stall}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string saved = dir.path() + "/lines-" + std::to_string(&c - cases) + ".txt";
    site s({"--fw-save", saved});
    ASSERT_SITE(s);
    delay_relay relay(s.server.telnet_port(), c.delay_ms, c.faults);
    ASSERT_NE(relay.port(), 0);
    const program_result r =
        run_host("firmware " + relay.url() + " " + fw + "\ny\n\nexit\n", run_options{{}, "", 120});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(FIRMWARE_OK), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("resending"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(saved), records);
    EXPECT_EQ(relay.stalls_done(), static_cast<int>(c.faults.stalls.size()));
    // Before the operator's Enter: the probes' round trip and the estimate.
    EXPECT_NE(
        r.out.find("over 5 probes)\nAt this round trip the update takes about 1 min.\n" + WARNING),
        std::string::npos)
        << r.out;
  }
}

// Three cuts in the middle of the records: each time the utility connects
// to the same server again and sends the record whose answer did not come;
// the device behind ser2net kept what it had through each close of its
// port. It received every record in order, a record twice only where a cut
// took its answer or left a piece of it, which ran into the record sent
// again and was refused.
TEST(NetworkE2e, FirmwareReconnectsAfterCuts) {
#if defined(ZENTRO_SANITIZED)
  GTEST_SKIP() << "timed over a slow link: run in the optimised tree";
#endif
  temp_dir dir;
  const std::string image = hex_image(16);
  const std::string fw = dir.write("fw.hex", image);
  const std::vector<std::string> records = record_lines(image);
  const std::string saved = dir.path() + "/lines.txt";
  site s({"--fw-save", saved});
  ASSERT_SITE(s);
  relay_faults cuts;
  cuts.cuts = {300, 560, 820};
  delay_relay relay(s.server.telnet_port(), 50, cuts);
  const program_result r =
      run_host("firmware " + relay.url() + " " + fw + "\ny\n\nexit\n", run_options{{}, "", 120});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(FIRMWARE_OK), std::string::npos) << r.out << r.err;
  EXPECT_EQ(relay.cuts_done(), 3);
  EXPECT_EQ(count(r.out, "Reconnected to " + relay.url()), 3u) << r.out;
  EXPECT_NE(r.out.find("in 0.5 s (try 1, 0:00 of 5:00 waited)...\n"), std::string::npos) << r.out;
  // What the device got: the records in order, each one whole at least
  // once; anything else is a record sent again or a piece a cut left.
  std::vector<std::string> got;
  for (std::size_t at = 0, end; (end = s.sim_text(saved).find('\n', at)) != std::string::npos;
       at = end + 1)
    got.push_back(s.sim_text(saved).substr(at, end - at));
  std::size_t next = 0;
  for (const std::string& line : got) {
    if (next < records.size() && line == records[next]) {
      ++next;
    } else {
      // A record sent again after its answer was cut off, or the piece of
      // one a cut left, run together with the record sent again (which the
      // device refuses: its length is wrong).
      const bool again = next > 0 && line == records[next - 1];
      const std::string& due = records[next < records.size() ? next : 0];
      const bool piece = line.size() > due.size() &&
                         line.compare(line.size() - due.size(), due.size(), due) == 0 &&
                         due.rfind(line.substr(0, line.size() - due.size()), 0) == 0;
      EXPECT_TRUE(again || piece) << line;
    }
  }
  EXPECT_EQ(next, records.size());
  EXPECT_LE(got.size(), records.size() + 6);
}

// A Ctrl-C while the update waits to try the server again stops it there,
// with the guidance of any stop in the loader.
TEST(NetworkE2e, CtrlCDuringAReconnectStopsWithTheStopsGuidance) {
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(400));
  site s({"--line-rate"});
  ASSERT_SITE(s);
  live_program host({ZENTROHOST_PATH}, {});
  host.send("firmware " + s.server.rfc2217() + " " + fw + "\ny\n\n");
  ASSERT_TRUE(host.wait_for("Connected at 19200\n", 10)) << host.out();
  for (int i = 0; i < 200 && s.sim.received().find(":10") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.server.kill();
  ASSERT_TRUE(host.wait_for("(try 2, ", 10)) << host.out();
  const std::size_t before = host.out().size();
  host.signal(SIGINT);
  ASSERT_TRUE(host.wait_for("Command> ", 3, before)) << host.out();
  const std::string after = host.out().substr(before);
  EXPECT_NE(after.find("Error: Firmware update stopped at record "), std::string::npos) << after;
  EXPECT_NE(after.find("power-cycle it and run the firmware update again.\n"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("(try 3, "), std::string::npos) << after;
  host.send("exit\n");
  EXPECT_EQ(host.finish(), 0);
}
