/*
 * Judges a firmware update against a simulated device. fault_site starts the simulator with its
 * record log and memory image written into a temporary folder, and a ser2net server in front of
 * it. update runs the host utility with the operator's answers through the given URL, then
 * compares what the device kept with the HEX file. hex_memory turns the file into the image's text
 * form so the two compare as strings, and judge_records checks the logged record lines against the
 * file's records.
 */
#include "fault_site.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <map>

#include "file_text.h"

namespace {

// Reads digits hex characters from at onward; OR-ing 0x20 maps both 'A'..'F' and 'a'..'f' to
// 10..15, so "1F" gives 1*16+15 = 31. Nothing is checked, so the text must be well-formed.
int hex_value(const std::string& s, std::size_t at, std::size_t digits) {
  int v = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const char c = s[i];
    v = v * 16 + (c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Only lines ended by '\n' are kept: "a\nb" gives just "a", since text after the last newline is
// dropped.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Seconds on CLOCK_MONOTONIC, so a measured duration is not moved by wall-clock changes.
double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Well-formed files only: the tests make or verify the files they send.
std::string hex_memory(const std::string& hex) {
  // Address to byte, sorted by address; a later record for the same address overwrites the earlier
  // one.
  std::map<std::uint32_t, int> memory;
  std::uint32_t base = 0;
  for (const std::string& line : record_lines(hex)) {
    // Count at 1, offset at 3, type at 7 and data from 9, counting the leading ':'. Type 0 writes
    // at base plus an offset that wraps within 64 KiB, type 2 sets base to segment*16, type 4 sets
    // the upper 16 bits; all other types, end of file included, are ignored.
    const int count = hex_value(line, 1, 2), offset = hex_value(line, 3, 4),
              type = hex_value(line, 7, 2);
    if (type == 0)
      for (int i = 0; i < count; ++i)
        memory[base + static_cast<std::uint32_t>((offset + i) & 0xFFFF)] =
            hex_value(line, 9 + 2 * static_cast<std::size_t>(i), 2);
    else if (type == 2)
      base = static_cast<std::uint32_t>(hex_value(line, 9, 4)) * 16;
    else if (type == 4)
      base = static_cast<std::uint32_t>(hex_value(line, 9, 4)) << 16;
  }
  std::string text;
  std::uint32_t run_start = 0;
  int in_run = 0;
  // A line holds up to 16 consecutive addresses: an 8-digit address, a space, then the bytes. A
  // gap or a full line starts a new one, so bytes at 0x10..0x12 and 0x20 give "00000010
  // AABBCC\n00000020 DD\n".
  for (auto it = memory.begin(); it != memory.end(); ++it) {
    if (in_run == 0 || in_run == 16 ||
        it->first != run_start + static_cast<std::uint32_t>(in_run)) {
      char head[16];
      std::snprintf(head, sizeof head, "%s%08X ", in_run > 0 ? "\n" : "", it->first);
      text += head;
      run_start = it->first;
      in_run = 0;
    }
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", it->second);
    text += byte;
    ++in_run;
  }
  // An empty memory gives "" with no newline.
  return in_run > 0 ? text + "\n" : text;
}

// Walks the log matching the records in order. A line that is not the next due record is tolerated
// when it repeats the previous record, when it ends with the due record behind a prefix of it, or
// when it ends with the previous record. Anything else makes the log stray.
record_log judge_records(const std::vector<std::string>& records, const std::string& log) {
  record_log v;
  std::size_t next = 0, lines = 0;
  bool stray = false;
  for (const std::string& line : split_lines(log)) {
    ++lines;
    if (next < records.size() && line == records[next]) {
      ++next;
      continue;
    }
    // A record sent again after its answer was lost, or the piece of one a
    // cut left, run together with the record sent again.
    const std::string& due = records[next < records.size() ? next : 0];
    const bool again = next > 0 && line == records[next - 1];
    // With due ":AB", the line ":A:AB" ends with ":AB", and the rest ":A" begins due, so it counts
    // as a cut piece run into the resend.
    const bool piece = line.size() > due.size() &&
                       line.compare(line.size() - due.size(), due.size(), due) == 0 &&
                       due.rfind(line.substr(0, line.size() - due.size()), 0) == 0;
    const bool piece_of_last = next > 0 && line.size() > records[next - 1].size() &&
                               line.compare(line.size() - records[next - 1].size(),
                                            records[next - 1].size(), records[next - 1]) == 0;
    if (!again && !piece && !piece_of_last) stray = true;
  }
  // extra counts every line beyond the matched ones, tolerated repeats and pieces included.
  v.in_order = !stray && next == records.size();
  v.extra = lines - next;
  return v;
}

// saved and image are declared before sim, so they are set when the lambda passes them as
// --fw-save and --fw-image ahead of the caller's arguments; server gets an empty path when the
// simulator did not start.
fault_site::fault_site(const std::vector<std::string>& sim_args)
    : saved(dir.path() + "/lines.txt"),
      image(dir.path() + "/image.txt"),
      sim([&] {
        std::vector<std::string> args = {"--fw-save", saved, "--fw-image", image};
        args.insert(args.end(), sim_args.begin(), sim_args.end());
        return args;
      }()),
      server(sim.ok() ? sim.path() : "") {}

update_outcome fault_site::update(const std::string& url, const std::string& hex_path,
                                  double time_limit_s) const {
  update_outcome o;
  run_options options;
  options.time_limit_s = time_limit_s;
  const double start = now_s();
  // Input is the command, then "y", an empty line for the Enter prompt, then exit; seconds spans
  // the whole run.
  o.run = run_host("firmware " + url + " " + hex_path + "\ny\n\nexit\n", options);
  o.seconds = now_s() - start;
  const std::string all = o.run.out + o.run.err;
  o.succeeded = o.run.status == 0 && o.run.out.find(UPDATE_SUCCEEDED) != std::string::npos;
  o.guided = all.find(NO_FIRMWARE_GUIDANCE) != std::string::npos ||
             all.find(MAY_HAVE_FINISHED) != std::string::npos;
  // A status of -1 that did not come from hitting the time limit counts as a crash.
  o.crashed = o.run.status == -1 && !o.run.timed_out;
  const std::string hex = slurp(hex_path);
  // The device's image file must equal, as text, the memory this file's own parser derives from
  // the HEX file.
  o.image_equal = slurp(image) == hex_memory(hex);
  for (const std::string& note : sim.notes())
    if (note == "end-of-file record acknowledged") o.eof_acknowledged = true;
  o.records = judge_records(record_lines(hex), slurp(saved));
  return o;
}
