/* A small parent for pricing whole runs of the program. A child's peak resident memory, as
 * wait4 reports it, counts what the child held before its exec too: the pages it shares with
 * the parent it was forked from. Forked from the benchmark, the program's figure would carry the
 * benchmark's own memory; forked from this, it carries a few hundred KiB of a C program's.
 *
 *   footprint_helper rss OUTPUT KEYS PROGRAM ARG...  one run, keys from the file KEYS, in a
 *                                                    session of its own: prints
 *                                                    "peak_kib EXIT seconds"
 *   footprint_helper cpu OUTPUT RUNS PROGRAM ARG...  RUNS runs: prints the median and the least
 *                                                    CPU of a run (user + system, seconds)
 *
 * The program's output goes to OUTPUT, the benchmark's own null device (made with mknod). */

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) {
  return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

static double monotonic(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Runs argv with standard input from `input` (null: the null device), in a session of its own
 * when `ownSession`; returns its exit status (128 + signal), -1 when it could not be run. */
static int run(char** argv, const char* nullDevice, const char* input, int ownSession,
               struct rusage* usage) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int in = open(input != NULL ? input : nullDevice, O_RDONLY);
    int out = open(nullDevice, O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    if (ownSession) setsid(); /* no controlling terminal: no display to draw on */
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static int byValue(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s rss|cpu OUTPUT KEYS|RUNS PROGRAM ARG...\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  const char* nullDevice = argv[2];
  char** program = argv + 4;
  if (mode[0] == 'r') {
    struct rusage usage;
    double started = monotonic();
    int status = run(program, nullDevice, argv[3], 1, &usage);
    printf("%ld %d %.3f\n", status < 0 ? -1L : usage.ru_maxrss, status, monotonic() - started);
    return status < 0 ? 1 : 0;
  }
  int runs = atoi(argv[3]);
  if (runs < 1) runs = 1;
  double* cpu = calloc((size_t)runs, sizeof *cpu);
  if (cpu == NULL) return 1;
  for (int i = 0; i < runs; ++i) {
    struct rusage usage;
    if (run(program, nullDevice, NULL, 0, &usage) != 0) {
      printf("-1 -1\n");
      return 1;
    }
    cpu[i] = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  qsort(cpu, (size_t)runs, sizeof *cpu, byValue);
  printf("%.6f %.6f\n", cpu[runs / 2], cpu[0]);
  free(cpu);
  return 0;
}
