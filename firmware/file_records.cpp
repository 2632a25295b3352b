/*
 * Hands a checked HEX file's records to the transfer one at a time, from record number first
 * onward. The constructor scans the records before first, keeps the last address record as context
 * and rewinds. next sends that context once before anything else, then re-checks each record,
 * answers changed for one that fails, and puts a CR in place of the terminator.
 */
#include "file_records.h"

#include <cstring>

#include "firmware.h"

namespace {

bool is_type(const char* text, std::size_t len, const char* type) {
  // The type sits in columns 7 and 8, after the colon, length and address, so a line under 9
  // characters has no type.
  return len >= 9 && std::strncmp(text + 7, type, 2) == 0;
}

// An extended segment or linear address: where the data records that
// follow it go.
bool is_address_record(const char* text, std::size_t len) {
  return is_type(text, len, "02") || is_type(text, len, "04");
}

}  // namespace

file_records::file_records(std::FILE* fp, unsigned first) : fp_(fp), first_(first) {
  std::rewind(fp);
  if (first_ <= 1) return;
  hex_line_reader scan;
  unsigned number = 0;
  // For first 10, records 1 to 9 are scanned and any later address record replaces an earlier one.
  while (number + 1 < first_ && scan.next(fp)) {
    if (!scan.is_record()) continue;
    ++number;
    if (is_address_record(scan.text, scan.len)) {
      context_ = std::string(scan.text, scan.len) + "\r";
      context_line_ = scan.line_no;
    }
  }
  std::rewind(fp);
}

next_record file_records::next(fw_record* out) {
  if (!context_.empty() && !context_sent_) {
    context_sent_ = true;
    *out = {context_.c_str(), context_.size(), context_line_, false, true};
    return next_record::record;
  }
  while (reader_.next(fp_)) {
    if (!reader_.is_record()) continue;
    if (reader_.too_long || inhex_check_record(reader_.text, reader_.len, reader_.line_no) != 0)
      return next_record::changed;
    // Records before first are still checked, so a change there ends the transfer as well.
    if (++number_ < first_) continue;
    reader_.text[reader_.len] = '\r';
    *out = {reader_.text, reader_.len + 1, reader_.line_no,
            is_type(reader_.text, reader_.len, "01")};
    return next_record::record;
  }
  return next_record::end;
}
