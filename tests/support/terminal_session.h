// A program on the slave side of a new pseudo-terminal, its controlling
// terminal: the test types on the master, as a person's keyboard would, and
// reads the screen's bytes.
//
//   terminal_session::type          send keys
//   terminal_session::wait_for      read until the screen shows a text n times
//   terminal_session::wait_for_prompts  the same for the utility's prompt
//   terminal_session::wait_for_exit the exit status once the program ends
//   terminal_session::screen, count what was shown, and how often a text was
//   device_at_desk      the environment of a session at a desk: its own home
//                       (history and state there) and COM1 the given device
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

using env_list = std::vector<std::pair<std::string, std::string>>;

env_list device_at_desk(const std::string& home, const std::string& com1);

class terminal_session {
 public:
  // argv empty: zentrohost. cwd empty: the test's own.
  explicit terminal_session(const std::vector<std::pair<std::string, std::string>>& env,
                            const std::vector<std::string>& argv = {}, const std::string& cwd = "");
  ~terminal_session();
  terminal_session(const terminal_session&) = delete;
  terminal_session& operator=(const terminal_session&) = delete;

  bool ok() const { return pid_ > 0; }
  void type(const std::string& keys) const;
  // Reads until the screen has shown text `times` times in all, or seconds.
  bool wait_for(const std::string& text, int times, double seconds = 10);
  bool wait_for_prompts(int count, double seconds = 10) {
    return wait_for("Command> ", count, seconds);
  }
  // The exit status once the program has ended, -1 when it does not in time.
  int wait_for_exit(double seconds = 10);
  const std::string& screen() const { return screen_; }
  int count(const std::string& text) const;

 private:
  void read_some(int wait_ms);
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};
