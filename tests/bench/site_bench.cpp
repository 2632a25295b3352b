// Remote-site benchmark (not a test): the example firmware (all its records)
// through ser2net and a relay playing a site link: 300 ms each way; 100 ms
// with 0-200 ms more on each chunk; 150 ms with a 2 s stall; 150 ms with
// three cuts; 150 ms steady, then with three silent cuts, with an outage of
// a minute, and with the answers lost for 10 s. Each run is timed against
// its floor (the records times the round trip the utility measured, plus
// the line time of every record and its answer), and the device is checked:
// every record in order, copies only where an answer was lost, the
// end-of-file record acknowledged, its memory the file's. The silent cuts
// are also timed against the steady 150 ms run. Any run that fails makes
// the benchmark fail.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "delay_relay.h"
#include "fault_site.h"
#include "file_text.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

namespace {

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
  relay_faults silent;
  silent.silent_cuts = cuts.cuts;
  relay_faults outage;
  outage.outages = {{characters / 2, 60000}};
  relay_faults lost;
  lost.lost_answers = {{characters / 2, 10000}};
  const struct {
    const char* link;
    int delay_ms;
    relay_faults faults;
    int stalls, cuts, silent;  // silent: silent cuts, outages and losses
  } runs[] = {
      {"300 ms", 300, {}, 0, 0, 0},
      {"100 ms + 0-200 ms", 100, jitter, 0, 0, 0},
      {"150 ms, 2 s stall", 150, stall, 1, 0, 0},
      {"150 ms, 3 cuts", 150, cuts, 0, 3, 0},
      {"150 ms", 150, {}, 0, 0, 0},
      {"150 ms, 3 silent cuts", 150, silent, 0, 0, 3},
      {"150 ms, 1 min outage", 150, outage, 0, 0, 1},
      {"150 ms, 10 s no answers", 150, lost, 0, 0, 1},
  };
  double steady_s = 0, silent_s = 0;
  std::printf("The example firmware (%zu records, %.1f s on the line at 19200) over a site link:\n",
              records.size(), line_s);
  std::printf("%-24s %8s %8s %8s %7s %8s %s\n", "link", "rtt", "time", "floor", "ratio", "copies",
              "device log");
  bool all_ok = true;
  for (const auto& run : runs) {
    // An argument picks the runs whose link it names.
    if (argc > 1 && std::string(run.link).find(argv[1]) == std::string::npos) continue;
    fault_site site({"--line-rate"});
    if (!site.ok()) {
      std::fprintf(stderr, "zentrosim or ser2net did not start\n");
      return 1;
    }
    delay_relay relay(site.server.telnet_port(), run.delay_ms, run.faults);
    const update_outcome o = site.update(relay.url(), fw, 1800);
    const record_log& v = o.records;
    const long rtt = shown_round_trip(o.run.out);
    const double floor_s = static_cast<double>(records.size()) * rtt / 1000.0 + line_s;
    const int silent_faults = relay.silent_cuts_done() + relay.outages_done() + relay.losses_done();
    const bool lossy = run.cuts > 0 || run.silent > 0;
    const bool ok = o.succeeded && v.in_order && o.eof_acknowledged && o.image_equal &&
                    relay.cuts_done() == run.cuts && relay.stalls_done() == run.stalls &&
                    silent_faults == run.silent && (lossy || v.extra == 0);
    all_ok = all_ok && ok;
    if (run.faults.silent_cuts.size() == 3) silent_s = o.seconds;
    if (run.delay_ms == 150 && !lossy && run.stalls == 0) steady_s = o.seconds;
    std::printf(
        "%-24s %6ldms %7.1fs %7.1fs %6.2fx %8zu %s%s, %d stall(s), %d cut(s), %d silent%s\n",
        run.link, rtt, o.seconds, floor_s, o.seconds / floor_s, v.extra,
        v.in_order ? "in order" : "OUT OF ORDER", o.image_equal ? "" : ", MEMORY DIFFERS",
        relay.stalls_done(), relay.cuts_done(), silent_faults, ok ? "" : "  FAILED");
    if (!ok)
      std::fprintf(stderr, "--- %s:\n%s\n%s\n", run.link, o.run.out.c_str(), o.run.err.c_str());
    std::fflush(stdout);
  }
  if (steady_s > 0 && silent_s > 0)
    std::printf("3 silent cuts against the steady 150 ms link: %.1f s / %.1f s = %.2fx\n", silent_s,
                steady_s, silent_s / steady_s);
  std::printf(
      "goal: every run completes, in order; ratio at most 1.10 on the steady link, 3 silent cuts "
      "at most 1.25x the steady 150 ms run\n");
  return all_ok ? 0 : 1;
}
