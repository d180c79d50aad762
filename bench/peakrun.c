/* Runs one program and reports its own resource use:
 *   peakrun REPORT PROGRAM [ARGS...]
 * writes "exit utime_s stime_s maxrss_kib minflt" to REPORT and exits with
 * the program's exit code (128 + signal when it was killed).
 *
 * Why a wrapper: the peak resident size that wait4 reports for a child is the
 * larger of its own peak and that of the process it was started from.  A child
 * that Python starts with vfork (posix_spawn, subprocess) carries Python's
 * peak, which reading the installed files for checking drives past a small
 * program's.  Forked from this small process, the program's figure is its own.
 * A host program built by bench/run with the system's cc. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: peakrun REPORT PROGRAM [ARGS...]\n");
        return 125;
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("peakrun: fork");
        return 125;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        fprintf(stderr, "peakrun: %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("peakrun: wait4");
            return 125;
        }
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* report = fopen(argv[1], "w");
    if (!report) {
        perror("peakrun: report");
        return 125;
    }
    fprintf(report, "%d %ld.%06ld %ld.%06ld %ld %ld\n", code, (long)usage.ru_utime.tv_sec,
            (long)usage.ru_utime.tv_usec, (long)usage.ru_stime.tv_sec, (long)usage.ru_stime.tv_usec,
            usage.ru_maxrss, usage.ru_minflt);
    if (fclose(report) != 0) {
        perror("peakrun: report");
        return 125;
    }
    return code;
}
