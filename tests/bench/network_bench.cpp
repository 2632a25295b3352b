// Network port benchmark (not a test): the real zentrohost against zentrosim
// --line-rate, directly on its pseudo-terminal and through ser2net on
// loopback (rfc2217://), for a download and a firmware update; then the
// same commands through a relay delaying each direction, at several delays,
// as a table of times and outcomes. The figures are of successful runs: any
// run that fails makes the benchmark fail.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "delay_relay.h"
#include "file_text.h"
#include "firmware_texts.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

namespace {

const std::string STATION = EXAMPLES_DIR "/station.cfg";
const std::string FILTER = EXAMPLES_DIR "/filter.rul";

double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct outcome {
  double seconds;
  bool ok;
};

outcome timed(const std::string& port, const std::string& commands, const std::string& success,
              run_options options = {}) {
  options.time_limit_s = 180;
  const double start = now_s();
  const program_result r = run_host(commands, options);
  const double took = now_s() - start;
  const bool ok = r.out.find(success) != std::string::npos;
  if (!ok) {
    // Its error lines only.
    const std::string all = r.out + r.err;
    std::fprintf(stderr, "--- %s:\n", port.c_str());
    for (std::size_t at = all.find("Error"); at != std::string::npos;
         at = all.find("Error", at + 1))
      std::fprintf(stderr, "  %s\n", all.substr(at, all.find('\n', at) - at).c_str());
  }
  return {took, ok};
}

const char* word(bool ok) { return ok ? "ok" : "FAILED"; }

// ser2net lets the device go a moment after its client left, a delay later
// through the relay; a connection before that is closed at once. The next
// run starts after it, as an operator's next command would.
void port_released() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

constexpr int RUNS = 3;

}  // namespace

int main() {
  if (ser2net_path().empty()) {
    std::fprintf(stderr, "ser2net is missing: scripts/install-deps.sh test\n");
    return 1;
  }
  temp_dir dir;
  const std::string fw = dir.write("fw.hex", hex_image(100));
  const std::string download =
      "configure " + STATION + "\nrules " + FILTER + "\nconnect PORT 19200\ndownload\nexit\n";
  const std::string firmware = "firmware PORT " + fw + "\ny\n\nexit\n";
  auto with = [](std::string text, const std::string& port) {
    for (std::size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT"))
      text.replace(at, 4, port);
    return text;
  };
  const std::string downloaded = "Downloading Rules succeeded";
  const std::string flashed = "Firmware update succeeded";

  std::printf(
      "Download (example files) and firmware (100 records) at 19200, line modelled, median of "
      "%d runs:\n",
      RUNS);
  std::printf("%-22s %10s %10s\n", "port", "download", "firmware");
  // Each run on a device of its own: after the download the device runs the
  // example's configuration, whose GPS rate no update starts at.
  auto direct = [](const std::string& commands, const std::string& success) {
    sim_session sim({"--line-rate"});
    run_options env;
    env.env.push_back({"ZENTROVANE_COM1", sim.path()});
    return timed("direct", commands, success, env);
  };
  auto networked = [&with](const std::string& commands, const std::string& success) {
    sim_session sim({"--line-rate"});
    ser2net_server server(sim.path());
    if (!server.ok()) {
      std::fprintf(stderr, "ser2net did not start\n");
      return outcome{0, false};
    }
    return timed("ser2net", with(commands, server.rfc2217()), success);
  };
  // The median of a few runs: one run can meet a busy moment of the machine.
  auto median = [](auto run) {
    outcome runs[RUNS];
    for (outcome& o : runs) o = run();
    std::sort(std::begin(runs), std::end(runs),
              [](const outcome& a, const outcome& b) { return a.seconds < b.seconds; });
    bool all = true;
    for (const outcome& o : runs) all = all && o.ok;
    return outcome{runs[RUNS / 2].seconds, all};
  };
  const outcome direct_d = median([&] { return direct(with(download, "1"), downloaded); });
  const outcome direct_f = median([&] { return direct(with(firmware, "1"), flashed); });
  const outcome net_d = median([&] { return networked(download, downloaded); });
  const outcome net_f = median([&] { return networked(firmware, flashed); });
  bool all_ok = direct_d.ok && direct_f.ok && net_d.ok && net_f.ok;
  std::printf("%-22s %9.2fs %9.2fs\n", "pseudo-terminal", direct_d.seconds, direct_f.seconds);
  std::printf("%-22s %9.2fs %9.2fs\n", "ser2net rfc2217://", net_d.seconds, net_f.seconds);
  std::printf("%-22s %9.2fx %9.2fx  (%s, %s)\n", "ratio", net_d.seconds / direct_d.seconds,
              net_f.seconds / direct_f.seconds, word(net_d.ok && direct_d.ok),
              word(net_f.ok && direct_f.ok));

  const std::string short_fw = dir.write("short.hex", hex_image(12));
  std::printf(
      "\nThrough a relay delaying each direction (ser2net, rfc2217://; firmware 12 records):\n");
  std::printf("%-8s %-18s %-18s %-18s %-18s\n", "one way", "connect", "serialtest 1", "download",
              "firmware");
  for (int delay : {0, 50, 100, 150, 200, 300}) {
    sim_session sim;
    ser2net_server server(sim.path());
    delay_relay relay(server.telnet_port(), delay);
    const std::string url = relay.url();
    const outcome c = timed(url, "connect " + url + " 19200\nexit\n", "Connected at 19200");
    port_released();
    const outcome t =
        timed(url, "connect " + url + " 19200\nserialtest 1\nexit\n", "Serial test passed");
    port_released();
    const outcome d = timed(url, with(download, url), downloaded);
    // The download left the device at its GPS rate: the update gets a
    // device of its own, as it finds one at a site.
    sim_session fresh;
    ser2net_server fresh_server(fresh.path());
    delay_relay fresh_relay(fresh_server.telnet_port(), delay);
    const std::string fresh_url = fresh_relay.url();
    const outcome f =
        timed(fresh_url, "firmware " + fresh_url + " " + short_fw + "\ny\n\nexit\n", flashed);
    char cells[4][32];
    int i = 0;
    for (const outcome& o : {c, t, d, f}) {
      std::snprintf(cells[i++], sizeof cells[0], "%s %.1fs", word(o.ok), o.seconds);
      all_ok = all_ok && o.ok;
    }
    std::printf("%-8s %-18s %-18s %-18s %-18s\n", (std::to_string(delay) + " ms").c_str(), cells[0],
                cells[1], cells[2], cells[3]);
    std::fflush(stdout);
  }
  std::printf("goal: ratio at most 1.05 for download and firmware; every run ok\n");
  return all_ok ? 0 : 1;
}
