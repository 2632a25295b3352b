// The link-fault campaign (not a test ctest runs): `make test-link-faults`.
//
// Each run draws a link and a short image from the seed and the run's
// number: 0-150 ms each way, maybe jitter, a stall, TCP cuts, silent cuts,
// answers lost for seconds, a slow flash, a device that starts its firmware
// right after the end-of-file record; 3 to 40 records, over rfc2217:// or
// socket://. The real zentrohost updates zentrosim through ser2net and the
// relay within a bound of time drawn from the link.
//   success           the success line, and the device's memory is the file's
//   guided failure    no success, and the output says what the device holds
//                     ("no complete firmware", or that it "may have finished")
//   campaign failure  anything else: a failure without guidance, a success
//                     the device's memory belies, a run past its bound, a
//                     crash
// One line a run, then a summary; the exit status is 1 when any run was a
// campaign failure.
//
//   link_campaign [SEED [COUNT [RUN]]]   (defaults 1 and 20)
// With RUN, only that run of the campaign, its output shown whatever came.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "delay_relay.h"
#include "fault_site.h"
#include "file_text.h"
#include "firmware_texts.h"
#include "run_program.h"
#include "ser2net_server.h"

namespace {

struct drawn_link {
  int delay_ms = 0;
  relay_faults faults;
  long write_ms = 0, slow_every = 0, slow_ms = 0;
  bool start_after_eof = false;
  bool raw = false;
  int records = 0;
  double bound_s = 0;
  std::string text;  // what the run line says of it
};

std::string format(const char* pattern, double a, double b = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, pattern, a, b);
  return buf;
}

drawn_link draw(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto chance = [&pick](int percent) { return pick(1, 100) <= percent; };
  drawn_link l;
  l.records = pick(3, 40);
  l.raw = chance(25);
  l.delay_ms = pick(0, 150);
  l.text = std::string(l.raw ? "socket" : "rfc2217") + format(", %.0f ms", l.delay_ms);
  // Faults land among the records: some 190 bytes come before them (the
  // reset line, the handshake, the server's options), each record is 44.
  const int first = 250, last = 180 + l.records * 44;
  auto place = [&] { return static_cast<long>(pick(first, last)); };
  double faults_s = 0;
  if (chance(40)) {
    l.faults.jitter_ms = pick(10, 150);
    l.faults.seed = seed;
    l.text += format(" + 0-%.0f ms", l.faults.jitter_ms);
  }
  if (chance(20)) {
    l.faults.stalls.push_back({place(), pick(500, 3000)});
    l.text += format(", stall %.1f s", l.faults.stalls.back().for_ms / 1000.0);
    faults_s += 15.0 + l.faults.stalls.back().for_ms / 1000.0;
  }
  for (int n = chance(25) ? pick(1, 2) : 0; n > 0; --n) l.faults.cuts.push_back(place());
  for (int n = chance(40) ? pick(1, 2) : 0; n > 0; --n) l.faults.silent_cuts.push_back(place());
  std::sort(l.faults.cuts.begin(), l.faults.cuts.end());
  std::sort(l.faults.silent_cuts.begin(), l.faults.silent_cuts.end());
  if (!l.faults.cuts.empty()) l.text += format(", %.0f cut(s)", l.faults.cuts.size());
  if (!l.faults.silent_cuts.empty())
    l.text += format(", %.0f silent cut(s)", l.faults.silent_cuts.size());
  faults_s += 20.0 * static_cast<double>(l.faults.cuts.size() + l.faults.silent_cuts.size());
  if (chance(25)) {
    l.faults.lost_answers.push_back({place(), pick(1000, 6000)});
    l.text += format(", answers lost %.1f s", l.faults.lost_answers.back().for_ms / 1000.0);
    faults_s += 25.0 + l.faults.lost_answers.back().for_ms / 1000.0;
  }
  if (chance(25)) {
    l.write_ms = pick(5, 40);
    l.slow_every = pick(4, 15);
    l.slow_ms = pick(200, 2000);
    l.text +=
        format(", flash %.0f ms", static_cast<double>(l.write_ms)) +
        format(" + %.1f s every %.0fth", l.slow_ms / 1000.0, static_cast<double>(l.slow_every));
    faults_s += static_cast<double>(l.records) * (l.write_ms + l.slow_ms / l.slow_every) / 1000.0;
  }
  l.start_after_eof = chance(30);
  if (l.start_after_eof) l.text += ", starts after EOF";
  l.text += format("; %.0f records", l.records);
  // The handshake's 20 s windows, each record's round trips, and every
  // fault's own time with the utility's reconnect pauses around it.
  l.bound_s = 60 + l.records * (0.2 + 4 * l.delay_ms / 1000.0) + faults_s;
  return l;
}

enum class verdict { success, guided, failure };

}  // namespace

int main(int argc, char** argv) {
  const unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const int only = argc > 3 ? std::atoi(argv[3]) : 0;
  if (ser2net_path().empty()) {
    std::fprintf(stderr, "ser2net is missing: scripts/install-deps.sh test\n");
    return 1;
  }
  int successes = 0, guided = 0, failures = 0, longest_run = -1;
  double longest_s = 0;
  for (int run = 0; run < runs; ++run) {
    if (only > 0 && run + 1 != only) continue;
    const unsigned run_seed = seed * 1000u + static_cast<unsigned>(run);
    const drawn_link l = draw(run_seed);
    temp_dir dir;
    const std::string fw = dir.write("fw.hex", hex_image(l.records));
    std::vector<std::string> sim_args;
    if (l.write_ms > 0)
      sim_args = {"--fw-write-ms", std::to_string(l.write_ms), "--fw-slow",
                  std::to_string(l.slow_every) + ":" + std::to_string(l.slow_ms)};
    if (l.start_after_eof) sim_args.push_back("--fw-start-after-eof");
    fault_site site(sim_args);
    if (!site.ok()) {
      std::fprintf(stderr, "zentrosim or ser2net did not start\n");
      return 1;
    }
    delay_relay relay(l.raw ? site.server.raw_port() : site.server.telnet_port(), l.delay_ms,
                      l.faults);
    const update_outcome o = site.update(relay.url(l.raw ? "socket" : "rfc2217"), fw, l.bound_s);
    verdict v = verdict::failure;
    std::string why;
    if (o.crashed) {
      why = "crashed";
    } else if (o.run.timed_out) {
      why = format("ran past its bound of %.0f s", l.bound_s);
    } else if (o.succeeded && o.image_equal) {
      v = verdict::success;
    } else if (o.succeeded) {
      why = "said it succeeded, but the device's memory is not the file's";
    } else if (o.guided) {
      v = verdict::guided;
    } else {
      why = "failed without guidance";
    }
    const char* said = v == verdict::success  ? "succeeded"
                       : v == verdict::guided ? "guided failure"
                                              : "CAMPAIGN FAILURE";
    const std::size_t drawn = l.faults.stalls.size() + l.faults.cuts.size() +
                              l.faults.silent_cuts.size() + l.faults.lost_answers.size();
    const int played =
        relay.stalls_done() + relay.cuts_done() + relay.silent_cuts_done() + relay.losses_done();
    std::printf("run %d seed %u: %s (%d of %zu faults played): %s%s%s in %.1f s\n", run + 1,
                run_seed, l.text.c_str(), played, drawn, said, why.empty() ? "" : ": ", why.c_str(),
                o.seconds);
    if (v == verdict::success) ++successes;
    if (v == verdict::guided) ++guided;
    if (v == verdict::failure || only > 0) {
      if (v == verdict::failure) ++failures;
      std::fprintf(stderr, "--- run %d seed %u:\n%s\n%s\n", run + 1, run_seed, o.run.out.c_str(),
                   o.run.err.c_str());
    } else if (v == verdict::guided) {
      // How it ended, to tell a link that was too much from a fault.
      std::fprintf(stderr, "--- run %d seed %u, the end of its output:\n%s\n%s\n", run + 1,
                   run_seed, tail_of(o.run.out, 2500).c_str(), o.run.err.c_str());
    }
    if (o.seconds > longest_s) {
      longest_s = o.seconds;
      longest_run = run + 1;
    }
    std::fflush(stdout);
  }
  std::printf(
      "%d runs: %d successes, %d guided failures, %d campaign failures; longest run %.1f s "
      "(run %d)\n",
      successes + guided + failures, successes, guided, failures, longest_s, longest_run);
  return failures > 0 ? 1 : 0;
}
