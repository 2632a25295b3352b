#include "line_editor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interrupt.h"
#include "state_folder.h"

#if defined(ZENTRO_LINE_EDITING)
#include <editline/readline.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd_codes.h"
#include "cmd_table.h"
#endif

std::string history_file_path(const char* xdg_state_home, const char* home) {
  const std::string folder = state_folder(xdg_state_home, home);
  return folder.empty() ? "" : folder + "/history";
}

#if defined(ZENTRO_LINE_EDITING)

namespace {

// libedit calls the generator with a state of 0 first, then 1, 2, ... for
// the same text and gives no place for context: the position in the
// command table has to live here.
int next_row = 0;

char* command_word(const char* text, int state) {
  if (state == 0) next_row = 0;
  const std::size_t len = std::strlen(text);
  while (next_row < cmd_table_size) {
    const cmd_entry& e = cmd_table[next_row++];
    if (e.shown != 1 || e.name[0] == '.') continue;
    if (strncasecmp(e.name, text, len) == 0) return strdup(e.name);
  }
  return nullptr;
}

// File names as libedit finds them, a folder's ended with '/' so that the
// next Tab goes on inside it (nothing else is appended after a file name).
char* file_name(const char* text, int state) {
  char* match = rl_filename_completion_function(text, state);
  if (match == nullptr) return nullptr;
  const std::size_t len = std::strlen(match);
  struct stat st;
  if (len == 0 || match[len - 1] == '/' || stat(match, &st) != 0 || !S_ISDIR(st.st_mode))
    return match;
  char* folder = static_cast<char*>(std::realloc(match, len + 2));
  if (folder == nullptr) return match;
  folder[len] = '/';
  folder[len + 1] = '\0';
  return folder;
}

bool takes_file_names(int code) {
  return code == CMD_CONFIGURE || code == CMD_RULES || code == CMD_FIRMWARE ||
         code == CMD_CONNECT || code == CMD_MAP;
}

char** complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // no file names where none belong
  const char* line = rl_line_buffer;
  std::size_t first = 0;
  while (line[first] == ' ' || line[first] == '\t') ++first;
  if (static_cast<std::size_t>(start) <= first) {
    rl_completion_append_character = ' ';
    return rl_completion_matches(text, command_word);
  }
  char word[40];
  std::size_t n = 0;
  while (line[first + n] != '\0' && line[first + n] != ' ' && line[first + n] != '\t' &&
         n + 1 < sizeof word) {
    word[n] = line[first + n];
    ++n;
  }
  word[n] = '\0';
  const cmd_entry* entry = nullptr;
  if (match_command(word, &entry) != match_result::found || !takes_file_names(entry->code))
    return nullptr;
  // A file name runs to the end of the line or a tab: a blank after it would
  // become part of the name.
  rl_completion_append_character = '\0';
  return rl_completion_matches(text, file_name);
}

}  // namespace

command_input::command_input(bool editing) : editing_(editing) {
  if (!editing_) return;
  rl_readline_name = "zentrohost";
  rl_attempted_completion_function = complete;
  using_history();
  stifle_history(1000);
  history_path_ = history_file_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  if (!history_path_.empty() && access(history_path_.c_str(), F_OK) == 0 &&
      read_history(history_path_.c_str()) != 0)
    std::fprintf(stderr, "Warning: cannot read the history file %s\n", history_path_.c_str());
}

command_input::~command_input() = default;

void command_input::save_history() {
  if (history_path_.empty() || history_warned_) return;
  bool ok = make_state_folder(history_path_.substr(0, history_path_.rfind('/')));
  if (ok) {
    // write_history would create it with the umask's mode.
    const int fd = open(history_path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ok = fd >= 0;
    if (ok) close(fd);
  }
  if (ok) ok = write_history(history_path_.c_str()) == 0;
  if (ok) return;
  std::fprintf(stderr, "Warning: cannot write the history file %s: %s\n", history_path_.c_str(),
               std::strerror(errno));
  history_warned_ = true;  // once: the session goes on without it
}

line_status command_input::read(const char* prompt, char* buf, std::size_t size) {
  if (!editing_) {
    std::printf("%s", prompt);
    return read_line(stdin, buf, size);
  }
  char* line = readline(prompt);
  if (line == nullptr) {
    buf[0] = '\0';
    // A Ctrl-C or a signal broke into the editing: the input goes on.
    return stop_requested() ? line_status::interrupted : line_status::end_of_input;
  }
  const std::size_t len = std::strlen(line);
  if (line[0] != '\0') {
    add_history(line);
    save_history();
  }
  const bool fits = len + 2 <= size;  // the line, its line feed and the NUL
  if (fits) std::snprintf(buf, size, "%s\n", line);
  std::free(line);
  return fits ? line_status::ok : line_status::too_long;
}

#else  // no line editing in this build: the console edits lines itself

command_input::command_input(bool) {}
command_input::~command_input() = default;
void command_input::save_history() {}

line_status command_input::read(const char* prompt, char* buf, std::size_t size) {
  std::printf("%s", prompt);
  return read_line(stdin, buf, size);
}

#endif
