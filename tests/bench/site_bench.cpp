// Remote-site benchmark (not a test): the example firmware (all its records)
// through ser2net and a relay playing a site link: 300 ms each way; 100 ms
// with 0-200 ms more on each chunk; 150 ms with a 2 s stall; 150 ms with
// three cuts. Each run is timed against its floor (the records times the
// round trip the utility measured, plus the line time of every record and
// its answer), and the device's log of record lines is checked: every
// record in order, copies only after a cut (a lost answer), the end-of-file
// record last. Any run that fails makes the benchmark fail.
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "delay_relay.h"
#include "file_text.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

namespace {

double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What the device's log says of the records it got: how many lines beyond
// the records (copies and the pieces a cut left) and whether they came in
// order with the end-of-file record last.
struct device_view {
  bool in_order = false;
  std::size_t extra = 0;
};

device_view judge(const std::vector<std::string>& records, const std::string& log) {
  device_view v;
  std::size_t next = 0, lines = 0;
  bool stray = false;
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    ++lines;
    if (next < records.size() && line == records[next]) {
      ++next;
      continue;
    }
    const std::string& due = records[next < records.size() ? next : 0];
    const bool again = next > 0 && line == records[next - 1];
    const bool piece =
        line.size() > due.size() && line.compare(line.size() - due.size(), due.size(), due) == 0;
    if (!again && !piece) stray = true;
  }
  v.in_order = !stray && next == records.size();
  v.extra = lines - next;
  return v;
}

// The round trip the utility showed before the update.
long shown_round_trip(const std::string& out) {
  const std::string tag = "Round trip to the server: ";
  const std::size_t at = out.find(tag);
  return at == std::string::npos ? -1 : std::stol(out.substr(at + tag.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (ser2net_path().empty()) {
    std::fprintf(stderr, "ser2net is missing: scripts/install-deps.sh test\n");
    return 1;
  }
  const std::string fw =
      (std::filesystem::path(ZENTROHOST_PATH).parent_path() / "examples/zentrovane-fw.hex")
          .string();
  const std::vector<std::string> records = record_lines(slurp(fw));
  long characters = 0;
  for (const std::string& r : records) characters += static_cast<long>(r.size()) + 2;  // CR, answer
  const double line_s = characters * 10.0 / 19200.0;

  relay_faults jitter;
  jitter.jitter_ms = 200;
  jitter.seed = 2027;
  // Placed by what the utility sends: the records are nearly all of it.
  relay_faults stall;
  stall.stalls = {{characters / 3, 2000}};
  relay_faults cuts;
  cuts.cuts = {characters / 4, characters / 2, characters * 3 / 4};
  const struct {
    const char* link;
    int delay_ms;
    relay_faults faults;
    int stalls, cuts;
  } runs[] = {
      {"300 ms", 300, {}, 0, 0},
      {"100 ms + 0-200 ms", 100, jitter, 0, 0},
      {"150 ms, 2 s stall", 150, stall, 1, 0},
      {"150 ms, 3 cuts", 150, cuts, 0, 3},
  };
  std::printf("The example firmware (%zu records, %.1f s on the line at 19200) over a site link:\n",
              records.size(), line_s);
  std::printf("%-20s %8s %8s %8s %7s %8s %s\n", "link", "rtt", "time", "floor", "ratio", "copies",
              "device log");
  bool all_ok = true;
  for (const auto& run : runs) {
    // An argument picks the runs whose link it names.
    if (argc > 1 && std::string(run.link).find(argv[1]) == std::string::npos) continue;
    temp_dir dir;
    const std::string saved = dir.path() + "/lines.txt";
    sim_session sim({"--line-rate", "--fw-save", saved});
    ser2net_server server(sim.path());
    if (!sim.ok() || !server.ok()) {
      std::fprintf(stderr, "zentrosim or ser2net did not start\n");
      return 1;
    }
    delay_relay relay(server.telnet_port(), run.delay_ms, run.faults);
    run_options options;
    options.time_limit_s = 1800;
    const double start = now_s();
    const program_result r =
        run_host("firmware " + relay.url() + " " + fw + "\ny\n\nexit\n", options);
    const double took = now_s() - start;
    const bool flashed = r.out.find("Firmware update succeeded") != std::string::npos;
    const device_view v = judge(records, slurp(saved));
    const long rtt = shown_round_trip(r.out);
    const double floor_s = static_cast<double>(records.size()) * rtt / 1000.0 + line_s;
    const bool ok = flashed && v.in_order && relay.cuts_done() == run.cuts &&
                    relay.stalls_done() == run.stalls && (run.cuts > 0 || v.extra == 0);
    all_ok = all_ok && ok;
    std::printf("%-20s %6ldms %7.1fs %7.1fs %6.2fx %8zu %s, %d stall(s), %d cut(s)%s\n", run.link,
                rtt, took, floor_s, took / floor_s, v.extra,
                v.in_order ? "in order" : "OUT OF ORDER", relay.stalls_done(), relay.cuts_done(),
                ok ? "" : "  FAILED");
    if (!ok) std::fprintf(stderr, "--- %s:\n%s\n%s\n", run.link, r.out.c_str(), r.err.c_str());
    std::fflush(stdout);
  }
  std::printf("goal: every run completes, in order; ratio at most 1.10 on the steady link\n");
  return all_ok ? 0 : 1;
}
