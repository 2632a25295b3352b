// Where the utility keeps what it remembers for its user between runs (the
// line history, the journal of a stopped firmware update): the user's state
// folder, $XDG_STATE_HOME/zentrohost, else ~/.local/state/zentrohost (on
// Windows %LOCALAPPDATA%\zentrohost). Made on demand for the user alone.
//
//   state_folder       the folder, from the environment given; empty when
//                      none is named (no absolute XDG_STATE_HOME, no HOME)
//   user_state_folder  state_folder from this process's environment
//   make_state_folder  create it and its parents; false when it cannot be
//   write_whole_file   write a file whole or not at all (a temporary file
//                      renamed over it), readable by the user alone; on a
//                      failure errno says why and no temporary file is left
#pragma once

#include <string>

std::string state_folder(const char* xdg_state_home, const char* home);
std::string user_state_folder();
bool make_state_folder(const std::string& folder);
bool write_whole_file(const std::string& path, const std::string& text);
