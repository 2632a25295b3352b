// The journal of a firmware update's record transfer, so that a new run can
// go on where a stopped one left off.
//
// Once the update has reset the device, its loader waits for the next record
// for as long as it takes and takes it from any process. While the records
// go out, the update keeps, in the user's state folder (state_folder.h), one
// small JSON file per port word: the port word, the firmware file's name and
// fingerprint, the record count, the first record not yet acknowledged and
// the time. It is written whole (a temporary file renamed) as records are
// acknowledged, at most four times a second (a write costs up to a
// millisecond), and once more with the exact record when the transfer stops;
// a process killed outright leaves it at most a quarter of a second of records
// behind, and the resume sends those again. It is removed when the update
// succeeds. A journal that cannot be written is a warning, once; the update
// goes on. A journal that cannot be read is named and ignored.
//
//   fw_journal         what a journal holds
//   journal_path       the journal of a port word ("" with no state folder)
//   journal_text       a journal as written
//   parse_journal      a journal's text read back; false with why when it is
//                      not one
//   read_journal       the journal of a port word: none, read, or unreadable
//   journal_keeper     writes the journal of one update as it goes
//   stopped_updates    every readable journal in the state folder
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct fw_journal {
  std::string port;
  std::string file;
  std::string hash;  // the file's fingerprint, 16 hex digits
  unsigned total = 0;
  unsigned next = 1;      // the first record not yet acknowledged, from 1
  std::int64_t time = 0;  // when it was written, seconds since 1970
};

std::string journal_path(const std::string& port);
std::string journal_text(const fw_journal& j);
bool parse_journal(const std::string& text, fw_journal* out, std::string* why);

enum class journal_found { none, read, unreadable };
journal_found read_journal(const std::string& port, fw_journal* out, std::string* why);

class journal_keeper {
 public:
  journal_keeper() = default;
  journal_keeper(std::string port, std::string file, std::string hash, unsigned total);
  // Record next as the first record not yet acknowledged; now, or within a
  // quarter of a second unless exact.
  void reached(unsigned next, bool exact = false);
  void finished();  // the update succeeded: the journal goes
  bool written() const { return written_; }
  bool active() const { return !path_.empty(); }

 private:
  fw_journal j_;
  std::string path_;
  bool written_ = false;
  bool warned_ = false;
  bool pending_ = false;  // a record reached is not written yet
  std::chrono::steady_clock::time_point last_write_{};
};

std::vector<fw_journal> stopped_updates();
