#include "link_estimate.h"

#include "hex_line.h"

namespace {

constexpr long START_ROUND_TRIPS = 6;  // interrupt, drain, reset, prompt, sync, identifier
constexpr long RESTART_MS = 1000;      // the device's restart into its loader, and a margin
constexpr long ANSWER_CHARS = 1;

}  // namespace

void link_sample::add(long ms) {
  if (probes == 0 || ms < least_ms) least_ms = ms;
  if (probes == 0 || ms > most_ms) most_ms = ms;
  sum_ += ms;
  ++probes;
  mean_ms = sum_ / probes;
}

// In 64 bits: a long is 32 on armhf and Windows, and an image of some 75 KB
// already has more characters than 2^31 / 10000.
std::int64_t update_estimate_ms(const record_traffic& traffic, long rtt_ms, long baud) {
  if (baud <= 0) return 0;
  const std::int64_t line_ms =
      (static_cast<std::int64_t>(traffic.characters) + ANSWER_CHARS * traffic.records) * 10000 /
      baud;
  return line_ms + static_cast<std::int64_t>(traffic.records) * rtt_ms +
         START_ROUND_TRIPS * rtt_ms + RESTART_MS;
}

record_traffic count_records(std::FILE* fp) {
  std::rewind(fp);
  record_traffic t;
  hex_line_reader reader;
  while (reader.next(fp)) {
    if (!reader.is_record()) continue;
    ++t.records;
    t.characters += static_cast<long>(reader.len) + 1;
  }
  return t;
}
