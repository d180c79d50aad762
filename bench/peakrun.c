/* Runs one program, waits for every process it causes, and reports:
 *   peakrun REPORT LIMIT_S PROGRAM [ARGS...]
 * writes one line to REPORT,
 *   exit  main_cpu_s main_maxrss_kib main_minflt main_hwm_kib  all_cpu_s all_minflt processes
 * and exits with the program's exit code (128 + signal when it was killed),
 * or 124 when a process was still there after LIMIT_S seconds (all of them
 * are then killed; the report still says what was measured).
 *
 * The program's own figures: CPU time (user + system) and ru_maxrss from
 * wait4, minor faults, and the high-water mark of its resident size (VmHWM)
 * read from /proc/PID/status while it runs.  The totals: the same wait4
 * figures summed over every process this one reaped.  peakrun is a child
 * subreaper, so a process that the program starts and Wine detaches (its
 * spawn forks twice) comes back to it when its first parent ends, and is
 * waited for and counted here: the helper Wine runs for each saved link, the
 * product the installer starts.  Wine's short-lived middle fork is reaped by
 * its own parent and is part of that parent's figures.
 *
 * With PEAKRUN_LIST=1 in its environment it names each process it reaps on
 * stderr.
 *
 * Why a small wrapper: the peak resident size that wait4 reports for a child
 * is the larger of its own peak and that of the process it was forked from.
 * A child that Python starts carries Python's peak, which reading the
 * installed files for checking drives past a small program's.  Forked from
 * this small process, the figures are the program's own.
 * A host program built by bench/run with the system's cc. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* How often the program's VmHWM is read while it runs.  The mark only grows,
 * so each read gives the peak so far; what the program adds in its last
 * interval before it ends is not seen. */
#define SAMPLE_US 1000

static double seconds(struct timeval t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

static double now_s(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* VmHWM of pid in KiB, or -1 once it has ended (or is a zombie). */
static long read_hwm(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kib = strtol(line + 6, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kib;
}

/* Writes "pid comm" of an ended, not yet reaped process to list. */
static void name_process(FILE* list, pid_t pid)
{
    char path[64], comm[64] = "?";
    snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
    FILE* f = fopen(path, "r");
    if (f) {
        if (fgets(comm, sizeof comm, f))
            comm[strcspn(comm, "\n")] = '\0';
        fclose(f);
    }
    fprintf(list, "peakrun: ended %d %s\n", (int)pid, comm);
}

/* The parent of pid, or 0. */
static pid_t parent_of(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    /* "pid (comm) state ppid ...": comm may hold blanks and parentheses. */
    char* close = strrchr(buf, ')');
    int ppid = 0;
    if (!close || sscanf(close + 1, " %*c %d", &ppid) != 1)
        return 0;
    return (pid_t)ppid;
}

/* Kills every live descendant of this process (the ones still in /proc
 * whose chain of parents leads here), and returns how many. */
static int kill_descendants(void)
{
    const pid_t self = getpid();
    int killed = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    struct dirent* entry;
    while ((entry = readdir(proc))) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end || pid <= 1 || pid == self)
            continue;
        for (pid_t p = parent_of((pid_t)pid), hops = 0; p > 1 && hops < 64; p = parent_of(p), hops++) {
            if (p == self) {
                if (kill((pid_t)pid, SIGKILL) == 0)
                    killed++;
                break;
            }
        }
    }
    closedir(proc);
    return killed;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: peakrun REPORT LIMIT_S PROGRAM [ARGS...]\n");
        return 125;
    }
    const double limit = atof(argv[2]);
    if (limit <= 0) {
        fprintf(stderr, "peakrun: the limit must be a number of seconds above 0\n");
        return 125;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("peakrun: PR_SET_CHILD_SUBREAPER");
        return 125;
    }
    const double start = now_s();
    pid_t main_pid = fork();
    if (main_pid < 0) {
        perror("peakrun: fork");
        return 125;
    }
    if (main_pid == 0) {
        execvp(argv[3], argv + 3);
        fprintf(stderr, "peakrun: %s: %s\n", argv[3], strerror(errno));
        _exit(127);
    }

    /* PEAKRUN_LIST=1 names each process as it is reaped, on stderr. */
    FILE* list = getenv("PEAKRUN_LIST") && *getenv("PEAKRUN_LIST") == '1' ? stderr : NULL;
    int code = 125;
    int main_done = 0, over = 0;
    long hwm = 0;
    double main_cpu = 0, all_cpu = 0;
    long main_rss = 0, main_flt = 0, all_flt = 0, processes = 0;
    for (;;) {
        int status = 0;
        struct rusage usage;
        siginfo_t ended;
        memset(&ended, 0, sizeof ended);
        /* First a look without reaping, so that the list can name the process. */
        if (waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ECHILD)
                break; /* no descendant left */
            perror("peakrun: waitid");
            return 125;
        }
        pid_t pid = ended.si_pid;
        if (pid > 0) {
            if (list)
                name_process(list, pid);
            if (wait4(pid, &status, 0, &usage) != pid) {
                perror("peakrun: wait4");
                return 125;
            }
            double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
            all_cpu += cpu;
            all_flt += usage.ru_minflt;
            processes++;
            if (pid == main_pid) {
                main_done = 1;
                main_cpu = cpu;
                main_rss = usage.ru_maxrss;
                main_flt = usage.ru_minflt;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            continue; /* reap whatever else has ended before sleeping */
        }
        if (!main_done) {
            long kib = read_hwm(main_pid);
            if (kib > hwm)
                hwm = kib;
        }
        if (now_s() - start > limit) {
            if (kill_descendants() > 0)
                over = 1;
        }
        usleep(SAMPLE_US);
    }

    FILE* report = fopen(argv[1], "w");
    if (!report) {
        perror("peakrun: report");
        return 125;
    }
    fprintf(report, "%d %.6f %ld %ld %ld %.6f %ld %ld\n", code, main_cpu, main_rss, main_flt, hwm, all_cpu, all_flt,
            processes);
    if (fclose(report) != 0) {
        perror("peakrun: report");
        return 125;
    }
    if (over) {
        fprintf(stderr, "peakrun: processes still there after %g s were killed\n", limit);
        return 124;
    }
    return code;
}
