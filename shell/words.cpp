#include "words.h"

#include <climits>
#include <cstdlib>
#include <cstring>

long leading_number(const char* word) {
  long v = std::strtol(word, nullptr, 10);
  // Keep the value printable with %d whatever was typed.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return v;
}

int parse_com_port(const char* word) {
  long n = leading_number(word);
  if (n == 0 && is_prefix_nocase("com", word)) n = leading_number(word + 3);
  return (n >= 1 && n <= 20) ? static_cast<int>(n) : 0;
}
