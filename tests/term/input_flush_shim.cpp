// Preloaded into folio by the pty test: the first time poll() finds input
// on the terminal, it does what a Ctrl+C does to a terminal that has its
// signals on, in the one moment a real Ctrl+C can do it too: between the
// viewer's poll and its read, the input is flushed and SIGINT handled.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
  using Poll = int (*)(struct pollfd*, nfds_t, int);
  static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
  static bool done = false;
  const int r = real(fds, n, timeout);
  for (nfds_t i = 0; r > 0 && !done && i < n; ++i) {
    if (fds[i].fd == STDIN_FILENO && (fds[i].revents & POLLIN) != 0) {
      done = true;
      tcflush(STDIN_FILENO, TCIFLUSH);
      kill(getpid(), SIGINT);
    }
  }
  return r;
}
