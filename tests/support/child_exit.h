// A program a test starts ends with the test, however the test ends (a time
// limit's SIGKILL, Ctrl-C, a crash): the kernel sends it a signal when the
// test process goes. Called in the child between fork and exec.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

inline void end_with_parent(pid_t parent, int sig = SIGKILL) {
  prctl(PR_SET_PDEATHSIG, sig);
  if (getppid() != parent) _exit(125);  // the test went before the call took
}
