/*
 * Runs a program as a child on three pipes, so a test can feed its stdin, read stdout and stderr
 * as they arrive, signal it and reap it. The child leads its own process group, so finish can kill
 * all it started. collect is the only reader: output grows only while wait_for or finish polls
 * through it. ctrl_c_during_connect uses these steps to drive the host utility through a connect
 * and a Ctrl-C.
 */
#include "live_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "child_exit.h"

live_program::live_program(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  int in[2], out[2], err[2];
  // On a pipe failure pid_ and the descriptors stay -1, so send, signal and the destructor do
  // nothing.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  // Taken before fork so the child can name the parent it must end with.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Both parent and child set the group, so whichever runs first makes it exist before finish's
    // kill(-pid_).
    setpgid(0, 0);
    end_with_parent(parent);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    // Applied after the default state folder, so an env entry for XDG_STATE_HOME overrides it.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path; 127 marks an exec that failed.
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::signal(SIGPIPE, SIG_IGN);
}

live_program::~live_program() {
  // status_ of -2 means the child was not reaped yet, so it gets 5 seconds before being killed.
  if (pid_ > 0 && status_ == -2) finish(5);
  for (int fd : {in_, out_fd_, err_fd_})
    if (fd >= 0) close(fd);
}

void live_program::send(const std::string& text) {
  if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) {
    close(in_);
    in_ = -1;
  }
}

void live_program::collect(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    // POLLHUP with no data reads 0 bytes and appends nothing; each call reads at most 4096 bytes
    // per pipe.
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(fds[i].fd, buf, sizeof buf);
    if (n > 0) (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
  }
}

bool live_program::wait_for(const std::string& text, double seconds, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  // from lets a caller look only past earlier output, for example out().size() taken before
  // sending a command.
  while (out_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    collect(20);
  }
  return true;
}

void live_program::signal(int signo) {
  if (pid_ > 0) kill(pid_, signo);
}

int live_program::finish(double seconds) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  int status = 0;
  // Draining while waiting lets a child blocked on a full pipe finish; on the deadline the whole
  // group is killed, and pid_ is cleared so it is not waited for again.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status_ = -2;
      pid_ = -1;
      return status_;
    }
    collect(20);
  }
  // Ten zero-timeout reads take output still buffered after the exit.
  for (int i = 0; i < 10; ++i) collect(0);  // what is left in the pipes
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

interrupted_connect ctrl_c_during_connect(const std::string& port, int ms_in) {
  const std::string url = port.substr(0, port.find(' '));
  interrupted_connect result;
  live_program host({ZENTROHOST_PATH}, {});
  host.send("connect " + port + "\n");
  result.connecting = host.wait_for("Connecting at 19200...\n", 5);
  if (result.connecting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms_in));
    host.signal(SIGINT);
    result.cancelled =
        host.wait_for("\n\a\aInterrupted: connect cancelled, port " + url + " closed\n", 3);
  }
  host.send("exit\n");
  result.status = host.finish();
  result.out = host.out();
  result.err = host.err();
  return result;
}
