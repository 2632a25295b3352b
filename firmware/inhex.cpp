// Intel HEX record checks. Every check looks only at characters the line
// holds: a record too short for its type field is left to the length check.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "firmware.h"
#include "hex_line.h"
#include "input_file.h"
#include "text_parse.h"

namespace {

constexpr unsigned MAX_RECORD_DATA = 128;
constexpr std::size_t TYPE_END = 9;  // the type field fills positions 7 and 8

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The check of one record line (without its newline); 0 when it is good.
int inhex_check_record(const char* line, std::size_t len, unsigned long line_no) {
  const unsigned sum = inhex_sum(line + 1);
  if (sum != 0) {
    std::printf("\a\aError: checksum mismatch (0x%02x) for line %lu in Firmware file!\n", sum,
                line_no);
    return INHEX_BAD_SUM;
  }
  if (len >= TYPE_END && (line[7] != '0' || line[8] < '0' || line[8] > '5')) {
    std::printf("\a\aError: invalid type (%c%c) for line %lu in Firmware file!\n", line[7], line[8],
                line_no);
    return INHEX_BAD_TYPE;
  }
  const int avail = len > 3 ? 2 : static_cast<int>(len) - 1;
  const unsigned data_len = static_cast<unsigned short>(hex_to_int(line + 1, avail));
  if (static_cast<long>(len) - 11 != 2 * static_cast<long>(data_len)) {
    std::printf("\a\aError: invalid record length (%u) for line %lu in Firmware file!\n", data_len,
                line_no);
    return INHEX_BAD_LENGTH;
  }
  if (data_len > MAX_RECORD_DATA) {
    std::printf("\a\aError: record length > 128 (%u) for line %lu in Firmware file!\n", data_len,
                line_no);
    return INHEX_TOO_LONG_RECORD;
  }
  // Data records must start on a 4-byte boundary: offsets end in 0, 4, 8 or C.
  if (line[7] == '0' && line[8] == '0' && std::strchr("048Cc", line[6]) == nullptr) {
    std::printf("\a\aError: data record offset boundary error for line %lu in Firmware file!\n",
                line_no);
    return INHEX_BAD_BOUNDARY;
  }
  return 0;
}

int hex_to_int(const char* str, int len) {
  if (str == nullptr || len < 1) return 0;
  int i = 0;
  while (i < len && is_blank(str[i])) ++i;
  bool negative = false;
  if (i < len && (str[i] == '+' || str[i] == '-')) negative = str[i++] == '-';
  while (i < len && is_blank(str[i])) ++i;
  unsigned value = 0;  // unsigned: a long run of digits wraps instead of overflowing
  for (; i < len; ++i) {
    const int d = hex_digit(str[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<int>(negative ? 0u - value : value);
}

unsigned char inhex_sum(const char* str) {
  unsigned char sum = 0;
  if (str == nullptr) return sum;
  for (const char* p = str; *p != '\0'; p += 2) {
    const bool last_alone = p[1] == '\0';
    sum = static_cast<unsigned char>(sum + hex_to_int(p, last_alone ? 1 : 2));
    if (last_alone) break;
  }
  return sum;
}

namespace {

// The data bytes the format fixes for each record type but data (00).
constexpr int FIXED_DATA_BYTES[] = {-1, 0, 2, 4, 2, 4};
constexpr int TYPE_DATA = 0;
constexpr int TYPE_END_OF_FILE = 1;

int refuse(inhex_result code, const char* what, unsigned long line_no) {
  std::printf("\a\aError: %s for line %lu in Firmware file!\n", what, line_no);
  return code;
}

}  // namespace

int inhexverify(std::FILE* fp) {
  if (fp == nullptr) {
    std::printf("inhexverify: Error: param fp is invalid\n");
    return INHEX_NO_FILE;
  }
  std::rewind(fp);
  hex_line_reader line;
  int records = 0;
  int data_records = 0;
  unsigned long end_line = 0;  // the end-of-file record's
  char what[96];
  while (line.next(fp)) {
    // Both passes must see the same lines: a line cut in two could hide a
    // record in its tail.
    if (line.too_long) {
      std::snprintf(what, sizeof what, "line too long (more than %zu characters)",
                    HEX_LINE_SIZE - 1);
      return refuse(INHEX_LINE_TOO_LONG, what, line.line_no);
    }
    if (!line.is_record()) {
      // Skipping it would leave a hole in the image.
      if (colon_after_blanks(line.text))
        return refuse(INHEX_RECORD_NOT_AT_START, "record does not start its line", line.line_no);
      continue;
    }
    ++records;
    if (end_line != 0) {
      std::snprintf(what, sizeof what, "record after the end-of-file record of line %lu", end_line);
      return refuse(INHEX_AFTER_END, what, line.line_no);
    }
    const int fault = inhex_check_record(line.text, line.len, line.line_no);
    if (fault != 0) return fault;
    const int type = line.text[8] - '0';
    const unsigned data_len = static_cast<unsigned>(hex_to_int(line.text + 1, 2));
    if (type != TYPE_DATA && data_len != static_cast<unsigned>(FIXED_DATA_BYTES[type])) {
      std::snprintf(what, sizeof what, "record type 0%d must hold %d data bytes, not %u", type,
                    FIXED_DATA_BYTES[type], data_len);
      return refuse(INHEX_BAD_TYPE_LENGTH, what, line.line_no);
    }
    if (type == TYPE_DATA) ++data_records;
    if (type == TYPE_END_OF_FILE) end_line = line.line_no;
  }
  // A read that fails part-way must not pass for the end of a shorter file.
  if (std::ferror(fp)) {
    std::printf("\a\aError: cannot read the Firmware file: %s\n", std::strerror(errno));
    return INHEX_READ_FAILED;
  }
  if (line.line_no == 0 || records == 0) {
    std::printf("\a\aError: Firmware file is empty!\n");
    return INHEX_EMPTY;
  }
  // Without it the loader never finishes; without data there is nothing to
  // load.
  if (end_line == 0)
    return refuse(INHEX_NO_END, "no end-of-file record up to the last line", line.line_no);
  if (data_records == 0)
    return refuse(INHEX_NO_DATA, "no data record before the end-of-file record", end_line);
  return records;
}
