/*
 * Reads files and texts for tests: whole files, the end of a text, repeatable pseudo-random bytes
 * and the Intel HEX record lines of a text.
 */
#include "file_text.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tail_of(const std::string& s, std::size_t n) {
  // When n exceeds the size, min makes the start 0 and the whole text comes back.
  return s.substr(s.size() - std::min(s.size(), n));
}

std::string noise_image(std::size_t size, unsigned seed) {
  std::string image(size, '\0');
  unsigned x = seed;
  // One linear congruential step per byte, keeping bits 24..31 of the state, so a seed always
  // yields the same bytes.
  for (char& c : image) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return image;
}

std::vector<numbered_line> numbered_record_lines(const std::string& text) {
  std::vector<numbered_line> lines;
  std::istringstream in(text);
  unsigned long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Dropping a trailing CR makes CRLF files give the same lines; number counts every line,
    // record or not.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == ':') lines.push_back({number, line});
  }
  return lines;
}

std::vector<std::string> record_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (numbered_line& line : numbered_record_lines(text)) lines.push_back(std::move(line.text));
  return lines;
}
