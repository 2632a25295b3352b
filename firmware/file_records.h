// The records of a checked firmware file as the transfer sends them
// (record_exchange.h): read as the check read them, so every record it accepted goes out whole,
// however long; the CR takes the terminator's place. A record that no longer passes the check is a
// change of the file.
//
// A resume from record N begins with the last address record before N (an
// extended segment or linear address), sent again as context: the loader's
// address may have moved on since, if it took more than the journal says.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "hex_line.h"
#include "record_exchange.h"

class file_records final : public record_source {
 public:
  explicit file_records(std::FILE* fp, unsigned first = 1);
  next_record next(fw_record* out) override;

 private:
  std::FILE* fp_;
  unsigned first_;
  unsigned number_ = 0;
  std::string context_;
  unsigned long context_line_ = 0;
  bool context_sent_ = false;
  hex_line_reader reader_;
};
