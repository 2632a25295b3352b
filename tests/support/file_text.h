// Files and texts as the firmware and end-to-end tests read and make them.
//
//   slurp          a whole file's bytes ("" when it cannot be read)
//   tail_of        the last n characters of a text (all of it when shorter)
//   noise_image    bytes that are neither all zero nor all alike, the same
//                  for the same seed
//   numbered_record_lines  the Intel HEX record lines of a text (those that
//                  begin with ':'), without their line ends, each with its
//                  line number in the text (from 1)
//   record_lines   the same lines without their numbers
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::string slurp(const std::string& path);
std::string tail_of(const std::string& s, std::size_t n);
std::string noise_image(std::size_t size, unsigned seed);
struct numbered_line {
  unsigned long number;
  std::string text;
};
std::vector<numbered_line> numbered_record_lines(const std::string& text);
std::vector<std::string> record_lines(const std::string& text);
