#include "signal_cleanup.h"

#include <signal.h>

#include "convert/temporary_name.h"

namespace pstfdump {

namespace {

// Those a user, a shell, a terminal or a supervisor sends. The faults a process makes itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) are left to the debuggers and sanitizers
// that take them.
constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                            SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

void Handle(int signal) {
  pstf::convert::RemoveTemporaryNames();
  // SA_RESETHAND put the default back; the signal, blocked while this runs, ends the process as
  // it would have once the handler returns, and the exit status tells which it was.
  raise(signal);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = &Handle;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigfillset(&action.sa_mask);
  for (const int signal : kSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace pstfdump
