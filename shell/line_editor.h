// Where the prompt's lines come from.
//
// On a terminal (POSIX builds with libedit) the "Command> " line is edited
// in place: cursor keys, history recall, Tab completion of command words
// and, after configure, rules, firmware and connect, of file names. The
// history is kept in $XDG_STATE_HOME/zentrohost/history (else
// ~/.local/state/zentrohost/history), created for the user alone; when it
// cannot be read or written that is a warning and the session goes on.
// Anywhere else the prompt is printed and the line read as before
// (read_line), byte for byte.
//
//   command_input       the source of prompt lines for one session
//   command_input::read print the prompt and read one line into buf, as
//                       read_line does (line feed kept)
//   history_file_path   where the history goes, from the environment given
#pragma once

#include <cstddef>
#include <string>

#include "line_input.h"

class command_input {
 public:
  // editing: the caller found standard input to be a terminal.
  explicit command_input(bool editing);
  ~command_input();
  command_input(const command_input&) = delete;
  command_input& operator=(const command_input&) = delete;

  line_status read(const char* prompt, char* buf, std::size_t size);
  bool editing() const { return editing_; }

 private:
  void save_history();
  bool editing_ = false;
  bool history_warned_ = false;
  std::string history_path_;
};

// Empty when neither XDG_STATE_HOME (absolute) nor HOME gives a folder.
std::string history_file_path(const char* xdg_state_home, const char* home);
