// A program of the project running beside the test: the test writes its
// standard input line by line, waits for what it prints, and sends it
// signals, as an operator at a terminal would.
//
//   live_program::send       write to its standard input
//   live_program::wait_for   wait until its output holds a text (from an offset)
//   live_program::signal     send it a signal
//   live_program::finish     close its input and wait for its end; the exit status
//   live_program::out, err   what it printed so far
//   ctrl_c_during_connect    the utility's connect to a port, a Ctrl-C into
//                            its wait, then exit: what it printed
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

// It remembers into a state folder of its own unless env names one.
class live_program {
 public:
  live_program(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env);
  ~live_program();
  live_program(const live_program&) = delete;
  live_program& operator=(const live_program&) = delete;

  void send(const std::string& text);
  // True when the output holds text at or after from within seconds.
  bool wait_for(const std::string& text, double seconds, std::size_t from = 0);
  void signal(int signo);
  // -1 when it was ended by a signal, -2 when it had to be killed.
  int finish(double seconds = 10);
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void collect(int timeout_ms);
  temp_dir state_;
  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  int status_ = -2;
};

// The utility asked "connect <port>", sent a Ctrl-C ms_in milliseconds after
// "Connecting at 19200..." showed, then "exit".
struct interrupted_connect {
  bool connecting = false;  // "Connecting at 19200..." came
  bool cancelled = false;   // and then the connect's cancel line
  int status = -2;
  std::string out, err;
};
interrupted_connect ctrl_c_during_connect(const std::string& port, int ms_in);
