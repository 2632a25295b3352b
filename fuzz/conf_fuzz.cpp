// The configuration parser on arbitrary file contents, followed by both
// displays of whatever it left in the record.
#include <cstdint>
#include <cstring>

#include "cmd_codes.h"
#include "conf_rec.h"
#include "configuration.h"
#include "fuzz_support.h"
#include "path_edit.h"

namespace {

// The one memory file that every run refills with its input and passes to the parser by path. It
// is created once in LLVMFuzzerInitialize, before any run reads it.
memory_file* input;

// True when a NUL lies within the first size bytes, so a fixed char array holds a finished string.
// An array filled to its last byte fails.
bool terminated(const char* text, std::size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

// Checks the bounds the displays index with: counts against table sizes, and each stored edit's
// indices, text and substitution slot.
void check_record(const configuration& conf) {
  const conf_record& r = conf.rec;
  const std::int32_t digi_path_count = conf.digi_path_count;
  fuzz_check(r.subst_count <= SUBST_PATH_MAX, "substitution count");
  fuzz_check(r.subst_count + r.delete_count <= PATH_EDIT_MAX, "path edit count");
  fuzz_check(digi_path_count >= 0 && digi_path_count <= DIGI_PATH_MAX, "digi path count");
  fuzz_check(terminated(r.station_call, sizeof r.station_call), "station call text");
  fuzz_check(terminated(r.control_call, sizeof r.control_call), "control call text");
  // Substitutions and deletions share path_edits, so their sum bounds the loop. With two
  // substitutions stored, an edit pointing at slot 2 fails.
  for (int i = 0; i < r.subst_count + r.delete_count; ++i) {
    const path_edit& e = r.path_edits[i];
    fuzz_check(e.match_index <= 8 && e.action_index <= 8, "path edit index");
    fuzz_check(terminated(e.match.call, sizeof e.match.call), "path edit call text");
    if (e.flags & PE_SUBST) fuzz_check(e.subst_index < r.subst_count, "substitution slot");
  }
  for (int i = 0; i < r.subst_count; ++i)
    fuzz_check(r.subst_paths[i].count <= 8, "substitution path length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_stdout();
  input = new memory_file("conf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  configuration conf;
  input->set(data, size);
  const int rc = conf_process(input->path(), conf);
  fuzz_check(rc <= 0, "positive result");
  // A zero result and the processed flag must agree in both directions.
  fuzz_check((rc == 0) == conf.processed, "processed flag");
  if (rc != 0) {
    // Both records are encoded and compared byte for byte, so a failed run must leave exactly what
    // conf_default encodes to.
    std::uint8_t now[CONF_REC_SIZE], before[CONF_REC_SIZE];
    conf_rec_to_wire(conf.rec, now);
    conf_rec_to_wire(conf_default, before);
    fuzz_check(std::memcmp(now, before, CONF_REC_SIZE) == 0 && conf.digi_path_count == 0,
               "a failed run changes nothing");
  }
  // This also runs after a failure, so the defaults must pass the same bounds before the displays
  // read them.
  check_record(conf);
  conf_display(conf.rec, conf.digi_path_count);
  path_edit_display(conf.rec);
  return 0;
}
