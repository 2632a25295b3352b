#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "interrupt.h"

namespace {

volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t ending = 0;
int wake[2] = {-1, -1};  // written by the handlers, polled by the waits

// The record first: a wait the byte wakes finds it set.
void wake_waits() {
  if (wake[1] < 0) return;
  const int saved = errno;
  const char b = 1;
  (void)!write(wake[1], &b, 1);  // a full pipe wakes the waits as well
  errno = saved;
}

void on_interrupt(int) {
  interrupts = 1;
  wake_waits();
}
void on_end(int signo) {
  ending = signo;
  wake_waits();
}

void catch_signal(int signo, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait the signal broke into returns
  sigaction(signo, &sa, nullptr);
}

void drain_wake() {
  char sink[64];
  while (read(wake[0], sink, sizeof sink) > 0) {
  }
}

}  // namespace

void interrupts_install() {
  if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  catch_signal(SIGINT, on_interrupt);
  catch_signal(SIGTERM, on_end);
  catch_signal(SIGHUP, on_end);
}

bool interrupt_pending() { return interrupts != 0; }

bool take_interrupt() {
  const bool came = interrupts != 0;
  interrupts = 0;
  return came;
}

int end_request() { return ending; }

int poll_unless_stopped(pollfd* fds, unsigned count, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::vector<pollfd> all(fds, fds + count);
  all.push_back({wake[0], POLLIN, 0});  // -1 before the handlers are installed: ignored
  for (;;) {
    if (stop_requested()) {
      errno = EINTR;
      return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    int ready = poll(all.data(), all.size(), left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) {
      if (errno != EINTR) return -1;
      continue;  // a stop is seen above; any other signal goes on waiting
    }
    if (all.back().revents != 0) {
      drain_wake();  // a byte left by a Ctrl-C already taken is dropped here
      --ready;
    }
    if (ready > 0) {
      for (unsigned i = 0; i < count; ++i) fds[i].revents = all[i].revents;
      return ready;
    }
    if (left <= 0) return 0;
  }
}

bool sleep_unless_stopped(int ms) {
  const int ready = poll_unless_stopped(nullptr, 0, ms);
  return !(ready < 0 && errno == EINTR);
}
