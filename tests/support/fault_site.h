// A device at a site for the link-fault tests, the campaign and the site
// benchmark: zentrosim keeping its record lines and its memory, ser2net in
// front of it on loopback, and an update run through a relay that plays the
// link, judged by what the device kept.
//
//   hex_memory      the memory an Intel HEX text describes, as zentrosim's
//                   --fw-image writes it (a parser of its own, so a fault
//                   in the simulator's shows)
//   judge_records   whether the device got every record in order, and how
//                   many lines beyond them (copies sent again, pieces a cut
//                   left run into the record sent again)
//   fault_site      the simulator (with the options given) and its ser2net
//   fault_site::update  run `firmware URL FILE` with the operator's answers
//                   and judge it; guided means the output says what the
//                   device holds ("no complete firmware", or that it "may
//                   have finished")
//   update_outcome  what came of it
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run_program.h"
#include "ser2net_server.h"
#include "sim_session.h"

std::string hex_memory(const std::string& hex);

struct record_log {
  bool in_order = false;  // each record at least once, in order; nothing stray
  std::size_t extra = 0;  // lines beyond one of each record
};
record_log judge_records(const std::vector<std::string>& records, const std::string& log);

inline const std::string UPDATE_SUCCEEDED = "\a\aFirmware update succeeded!\n";
inline const std::string NO_FIRMWARE_GUIDANCE = "no complete firmware";
inline const std::string MAY_HAVE_FINISHED = "may have finished";

struct update_outcome {
  program_result run;
  double seconds = 0;
  bool succeeded = false;    // the success line printed and exit status 0
  bool guided = false;       // a stop that says what to do next
  bool crashed = false;      // killed by a signal it did not time out on
  bool image_equal = false;  // the device's memory is the file's
  bool eof_acknowledged = false;
  record_log records;
};

class fault_site {
 public:
  explicit fault_site(const std::vector<std::string>& sim_args = {});
  fault_site(const fault_site&) = delete;
  fault_site& operator=(const fault_site&) = delete;

  bool ok() const { return sim.ok() && server.ok(); }
  update_outcome update(const std::string& url, const std::string& hex_path,
                        double time_limit_s) const;

  temp_dir dir;
  std::string saved, image;  // the simulator's record lines and memory
  sim_session sim;
  ser2net_server server;
};
