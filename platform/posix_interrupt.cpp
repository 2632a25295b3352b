#include <signal.h>

#include "interrupt.h"

namespace {

volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t ending = 0;

void on_interrupt(int) { interrupts = 1; }
void on_end(int signo) { ending = signo; }

void catch_signal(int signo, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait the signal breaks into returns
  sigaction(signo, &sa, nullptr);
}

}  // namespace

void interrupts_install() {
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
