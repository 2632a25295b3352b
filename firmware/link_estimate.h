// What a firmware update will take over a network link, told before it
// starts.
//
// A few probes of the server give the round trip and how far it moves; each
// record then takes its time on the device's line (its characters and CR at
// the loader's rate) and one round trip for its answer, and the loader's
// start a few more round trips and its restart.
//
//   link_sample         the round trips of the probes: the mean, least and most
//   record_traffic      the records of a file and their characters with the CRs
//   update_estimate_ms  the whole update at a round trip
//   count_records       record_traffic of a checked file (read from its start)
#pragma once

#include <cstdint>
#include <cstdio>

struct link_sample {
  int probes = 0;
  long mean_ms = 0, least_ms = 0, most_ms = 0;
  void add(long ms);

 private:
  long sum_ = 0;
};

struct record_traffic {
  unsigned records = 0;
  long characters = 0;
};

std::int64_t update_estimate_ms(const record_traffic& traffic, long rtt_ms, long baud);
record_traffic count_records(std::FILE* fp);
