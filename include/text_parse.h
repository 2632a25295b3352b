// The small pieces every line parser of the project is built from: the
// shell's command line, the configuration file, the rules file, the firmware
// file and the simulator's options.
//
// Lines are cut in place. A cursor keeps the position, so each word can be
// taken with its own delimiter set and several texts can be cut at the same
// time. Keywords are matched by case-blind prefix against a table of rows
// that each have a name and a code; names that share a code are one keyword
// under several names. A file line keeps its name, number and text for the
// "\a\aError: file[line]: ..." messages of the file parsers.
//
//   get_token         next token of a text, cut in place; no hidden state
//   token_cursor      a position in a line and its next token
//   is_digit          '0'..'9'
//   to_upper          ASCII letters of a text to upper case, in place
//   hex_digit         value of a hexadecimal digit, -1 for any other character
//   trim_blanks_end   drop the blanks and tabs that end a text, in place
//   show_char         a character as message text; none for a NUL byte
//   is_prefix_nocase  is word a case-blind prefix of name?
//   leading_number    atoi-like leading decimal number that saturates instead
//                     of overflowing
//   match_keyword     the row a word names: its index, WORD_NONE or WORD_AMBIGUOUS
//   source_line       a file line being parsed and its error message
//   parse_call_word   a station call with its "*", "CALL*" or "CALL-n" modifier
#pragma once

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the value printable with %d whatever was typed.
inline long leading_number(const char* word) {
  long v = std::strtol(word, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return v;
}

// Skips leading delimiters, ends the token at the next delimiter (overwritten
// with a zero byte) or at the end of the text. *rest points behind the token's
// delimiter, or at the terminating zero; *ending gets the character that ended
// the token (0 at the end). No token: nullptr, *rest = nullptr, *ending = 0.
inline char* get_token(char* text, const char* delims, char** rest, char* ending) {
  if (delims == nullptr) delims = "";
  const auto is_delim = [delims](char c) { return c != '\0' && std::strchr(delims, c) != nullptr; };
  if (text != nullptr)
    while (is_delim(*text)) ++text;
  if (text == nullptr || *text == '\0') {
    if (rest != nullptr) *rest = nullptr;
    if (ending != nullptr) *ending = '\0';
    return nullptr;
  }
  char* end = text;
  while (*end != '\0' && !is_delim(*end)) ++end;
  if (ending != nullptr) *ending = *end;
  if (*end != '\0') *end++ = '\0';
  if (rest != nullptr) *rest = end;
  return text;
}

struct token_cursor {
  char* pos;  // nullptr once the line is used up
  char* next(const char* delims) { return get_token(pos, delims, &pos, nullptr); }
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline void to_upper(char* s) {
  for (; *s != '\0'; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline void trim_blanks_end(char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = '\0';
}

// For "%s": the NUL that ends a text is no character to print.
struct shown_char {
  char text[2];
};
inline shown_char show_char(char c) { return {{c, '\0'}}; }

inline bool is_prefix_nocase(const char* word, const char* name) {
  for (; *word != '\0'; ++word, ++name)
    if (*name == '\0' || to_lower(*word) != to_lower(*name)) return false;
  return true;
}

// A keyword table's row: what a parser's own row types have in common.
struct keyword_row {
  const char* name;
  int code;
};

constexpr int WORD_NONE = -1;
constexpr int WORD_AMBIGUOUS = -2;

// Rows are searched in order; the first row the word is a prefix of is the
// one found, unless the word is also a prefix of a row with another code.
template <class Row>
int match_keyword(const char* word, const Row* rows, int count) {
  int found = WORD_NONE;
  for (int i = 0; i < count; ++i) {
    if (!is_prefix_nocase(word, rows[i].name)) continue;
    if (found == WORD_NONE)
      found = i;
    else if (rows[found].code != rows[i].code)
      return WORD_AMBIGUOUS;
  }
  return found;
}

// The line of a file being parsed. text is the line as read, for messages;
// comment is the first '#', '/' or ';' of the buffer being cut, or nullptr.
struct source_line {
  const char* file = "";
  int number = 0;
  const char* text = "";
  const char* comment = nullptr;

  // Does a token of the buffer start after the comment character?
  bool after_comment(const char* token) const {
    return comment != nullptr && token != nullptr && token > comment;
  }

  // "\a\aError: file[line]: <what><before_text><text>\n"; returns code.
  [[gnu::format(printf, 4, 5)]] int fail(int code, const char* before_text, const char* what,
                                         ...) const {
    va_list args;
    va_start(args, what);
    vreport(before_text, what, args);
    va_end(args);
    return code;
  }
  // The same as a warning: the line still counts.
  [[gnu::format(printf, 3, 4)]] void warn(const char* before_text, const char* what, ...) const {
    va_list args;
    va_start(args, what);
    vreport(before_text, what, args, "Warning");
    va_end(args);
  }
  void vreport(const char* before_text, const char* what, va_list args,
               const char* kind = "Error") const {
    std::printf("\a\a%s: %s[%d]: ", kind, file, number);
    std::vprintf(what, args);
    std::printf("%s%s\n", before_text, text);
  }
};

// A call word cut in place: "*" is any call; otherwise a '*' ends a call
// prefix, and failing that a '-' ends the call and starts its SSID text,
// which the caller reads and checks.
struct call_word {
  enum modifier { plain, any, prefix, ssid } mod = plain;
  char* call = nullptr;             // the word up to its '*' or '-'
  const char* ssid_text = nullptr;  // behind the '-' when mod is ssid
};

inline call_word parse_call_word(char* word) {
  call_word c;
  c.call = word;
  if (word[0] == '*') {
    c.mod = call_word::any;
  } else if (char* star = std::strchr(word, '*')) {
    c.mod = call_word::prefix;
    *star = '\0';
  } else if (char* dash = std::strchr(word, '-')) {
    c.mod = call_word::ssid;
    c.ssid_text = dash + 1;
    *dash = '\0';
  }
  return c;
}
