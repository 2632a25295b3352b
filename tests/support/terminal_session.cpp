/*
 * Runs a program under forkpty, with a 24-row by 100-column terminal as its controlling terminal,
 * and keeps the master side. Everything read from the master is added to screen_ and never
 * removed. wait_for and wait_for_exit loop over read_some until their deadlines, so counts are
 * taken over all output since the start.
 */
#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "child_exit.h"

terminal_session::terminal_session(const std::vector<std::pair<std::string, std::string>>& env,
                                   const std::vector<std::string>& argv, const std::string& cwd) {
  winsize size = {24, 100, 0, 0};
  const pid_t parent = getpid();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    end_with_parent(parent);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // Set after the caller's variables, so TERM is always xterm.
    setenv("TERM", "xterm", 1);
    // Exit 126 means the chdir failed and 127 means exec failed; a test sees either through
    // wait_for_exit.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (argv.empty()) {
      execl(ZENTROHOST_PATH, ZENTROHOST_PATH, static_cast<char*>(nullptr));
    } else {
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
    }
    _exit(127);
  }
}

terminal_session::~terminal_session() {
  // WNOHANG returning 0 means the child still runs; only then is it killed and reaped.
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void terminal_session::type(const std::string& keys) const {
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    // On a failed or empty write, the keys not yet sent are dropped without any report.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool terminal_session::wait_for(const std::string& text, int times, double seconds) {
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (count(text) < times && std::chrono::steady_clock::now() < give_up) read_some(100);
  return count(text) >= times;
}

int terminal_session::wait_for_exit(double seconds) {
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < give_up) {
    read_some(100);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The child is reaped first, so output it wrote just before exiting is drained here.
      read_some(0);  // what it printed last
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(10000);  // a hung-up master polls ready at once
  }
  return -1;
}

int terminal_session::count(const std::string& text) const {
  int n = 0;
  for (std::size_t at = screen_.find(text); at != std::string::npos;
       at = screen_.find(text, at + 1))
    ++n;
  return n;
}

void terminal_session::read_some(int wait_ms) {
  for (;;) {
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;
    screen_.append(buf, static_cast<std::size_t>(n));
    // Only the first poll waits; after data arrives, it takes whatever is already there and
    // returns.
    wait_ms = 0;  // take what is there, then go back to the caller
  }
}

env_list device_at_desk(const std::string& home, const std::string& com1) {
  return {{"HOME", home}, {"XDG_STATE_HOME", home + "/state"}, {"ZENTROVANE_COM1", com1}};
}
