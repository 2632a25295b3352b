// Reading a configuration file: line by line into a configuration, stopping
// at the first faulty line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cmd_codes.h"
#include "conf_handlers.h"
#include "configuration.h"
#include "input_file.h"
#include "path_edit.h"

namespace {

// Searched in this order; a word matches every keyword it is a prefix of.
constexpr keyword_row conf_keywords[] = {
    {"call", KW_CALL},
    {"ssid", KW_SSID},
    {"position", KW_POSITION},
    {"base", KW_POSITION},
    {"lat", KW_LAT},
    {"lon", KW_LON},
    {"altitude", KW_ALTITUDE},
    {"havegps", KW_HAVEGPS},
    {"log", KW_LOG},
    {"dropmangled", KW_DROPMANGLED},
    {"haltonerr", KW_HALTONERR},
    {"fixvalid", KW_FIXVALID},
    {"host", KW_HOST},
    {"tnc", KW_TNC},
    {"gps", KW_GPS},
    {"nsr", KW_NSR},
    {"relaydrop", KW_RELAYDROP},
    {"widemax", KW_WIDEMAX},
    {"widetotal", KW_WIDETOTAL},
    {"dupewin", KW_DUPEWIN},
    {"ratelimcall", KW_RATELIMCALL},
    {"nonaprs", KW_NONAPRS},
    {"digipath", KW_DIGIPATH},
    {"beacon", KW_BEACON},
    {"icon", KW_ICON},
    {"bcomment", KW_BCOMMENT},
    {"controlcall", KW_CONTROLCALL},
    {"substitutepath", KW_SUBSTITUTEPATH},
    {"deletepath", KW_DELETEPATH},
    {"uitrace", KW_UITRACE},
};
static_assert(sizeof conf_keywords / sizeof conf_keywords[0] == 30);

constexpr int conf_keyword_rows = sizeof conf_keywords / sizeof conf_keywords[0];

// Finds the one keyword the word names: nullptr after the message when it
// names none or several.
const keyword_row* find_keyword(const source_line& line, const char* word) {
  const int i = match_keyword(word, conf_keywords, conf_keyword_rows);
  if (i >= 0) return &conf_keywords[i];
  std::printf(i == WORD_AMBIGUOUS ? "\a\aError: %s[%d]: Ambiguous command: %s: %s\n"
                                  : "\a\aError: %s[%d]: command %s invalid: %s\n",
              line.file, line.number, word, line.text);
  return nullptr;
}

// Reads every line of an open file into conf; 0 at its end.
int process_lines(std::FILE* f, const char* file_name, configuration& conf) {
  char buf[CONF_LINE_SIZE];
  char text[CONF_LINE_SIZE];
  source_line line{file_name, 0, text, nullptr};
  int items = 0;
  bool too_long = false;
  while (int len = static_cast<int>(read_whole_line(f, buf, sizeof buf, &too_long))) {
    if (buf[len - 1] == '\n') buf[--len] = '\0';
    ++line.number;
    std::strcpy(text, buf);  // up to the first NUL byte
    if (std::strlen(buf) != static_cast<std::size_t>(len)) {
      // A text file holds no NUL bytes; this is not the file meant.
      std::printf("\a\aError: %s[%d]: NUL character in line: %s\n", line.file, line.number,
                  line.text);
      return CONF_NOT_TEXT;
    }
    // Its tail would otherwise be read as a line of its own.
    if (too_long) {
      std::printf("\a\aError: %s[%d]: line too long (more than %d characters)\n", line.file,
                  line.number, CONF_LINE_SIZE - 1);
      return CONF_LINE_TOO_LONG;
    }
    line.comment = std::strpbrk(buf, "#/;");

    token_cursor cur{buf};
    const char* word = cur.next(KEYWORD_DELIMS);
    if (word == nullptr || std::strchr("#/;", word[0]) != nullptr) continue;
    const keyword_row* k = find_keyword(line, word);
    if (k == nullptr) return CONF_BAD_KEYWORD;
    ++items;
    if (int rc = conf_apply(conf, line, k->code, k->name, cur)) return rc;
  }
  if (std::ferror(f)) {
    std::printf("\a\aError: %s[%d]: cannot read the file: %s\n", line.file, line.number,
                std::strerror(errno));
    return CONF_READ_FAILED;
  }
  conf.processed = true;
  std::printf("Configuration items processed %d\n", items);
  return CONF_OK;
}

}  // namespace

std::span<const keyword_row> conf_keyword_table() { return conf_keywords; }

int conf_process(const char* file_name, configuration& conf) {
  if (file_name == nullptr) {
    std::printf("conf_process: Error: param conf_fp is invalid\n");
    return CONF_NULL_NAME;
  }
  file_ptr f(open_input_file(file_name));
  if (f == nullptr) {
    std::printf("\a\aError: cannot open %s\n", file_name);
    return CONF_CANNOT_OPEN;
  }
  // Every run starts from the defaults and changes conf only when the whole
  // file was read without a fault.
  configuration read;
  read.rec.implicit_action = IMPLICIT_PASS;
  const int rc = process_lines(f.get(), file_name, read);
  if (rc == CONF_OK) conf = read;
  return rc;
}
