/* Runs a command on a new pseudo-terminal of 80 x 25, as a terminal window
 * would, and exits with its exit code. What the command writes is read as
 * fast as it comes and thrown away, except that a cursor position request
 * (ESC [ 6 n) is answered with row 1, column 1. No key is typed.
 *
 *   pty_run COMMAND [ARGUMENT...]
 *
 * Built and used by bench/run.sh. */
#include <errno.h>
#include <pty.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: pty_run COMMAND [ARGUMENT...]\n");
    return 2;
  }
  struct winsize size = {25, 80, 0, 0};
  int master = -1;
  const pid_t child = forkpty(&master, NULL, NULL, &size);
  if (child < 0) {
    perror("forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  static const char request[] = "\x1b[6n";
  size_t matched = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* EIO once the command and its children have closed it */
    for (ssize_t i = 0; i < n; ++i) {
      matched = buffer[i] == request[matched] ? matched + 1 : (buffer[i] == request[0] ? 1 : 0);
      if (matched == 4) {
        matched = 0;
        if (write(master, "\x1b[1;1R", 6) != 6) break;
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
