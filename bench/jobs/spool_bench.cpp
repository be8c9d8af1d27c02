// Benchmark driver of spoolexec, run as root. In a private mount namespace
// it binds its own spool over /var/at/jobs and /var/at/spool and the PAM
// service over the fallback service, then measures:
//   scan:  one pass over a spool of N job files none of which is due,
//          against a pass over an empty spool (start-up alone);
//   start: the time until 100 due jobs have all started (each job's shell
//          writes one byte into a FIFO), against starting 100 /bin/sh
//          processes directly with the same body.
// Prints the medians in milliseconds and their ratios.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/owners/owners.h"

namespace {

constexpr uid_t job_uid = 65534; // nobody
constexpr gid_t job_gid = 65534;
constexpr int start_jobs = 100;
constexpr int wait_limit_ms = 30000;

using clock_type = std::chrono::steady_clock;

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "spool_bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void must(int rc, const char *what)
{
    if (rc != 0)
        die(what);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

void reap_everything()
{
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

void clear_dir(const std::string &dir)
{
    std::string cmd = "find '" + dir + "' -mindepth 1 -delete";
    if (std::system(cmd.c_str()) != 0)
        die("clearing a directory");
}

void write_job(const std::string &dir, char queue, unsigned number, unsigned minutes,
               const std::string &body)
{
    char name[32];
    std::snprintf(name, sizeof name, "%c%05x%08x", queue, number & 0xfffff, minutes);
    std::string path = dir + "/" + name;
    unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0700));
    if (!fd)
        die("creating a job");
    std::string text = "#!/bin/sh\n# spoolexec uid=" + std::to_string(job_uid) +
                       " gid=" + std::to_string(job_gid) + "\n# mail nobody 0\n" + body;
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        die("writing a job");
    must(fchown(fd.get(), job_uid, job_gid), "chown of a job");
    must(fchmod(fd.get(), 0700), "chmod of a job");
}

int run_spoolexec(const char *spoolexec)
{
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        execl(spoolexec, "spoolexec", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Reads `count` bytes from the FIFO, or fails after the wait limit.
void await_bytes(int fifo, int count)
{
    auto t0 = clock_type::now();
    char buf[256];
    while (count > 0) {
        int left = wait_limit_ms - static_cast<int>(ms_since(t0));
        if (left <= 0) {
            std::fprintf(stderr, "spool_bench: %d jobs did not start\n", count);
            std::exit(1);
        }
        struct pollfd p = {fifo, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        ssize_t n = read(fifo, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(count)));
        if (n > 0)
            count -= static_cast<int>(n);
    }
}

void setup_namespace(const std::string &work, const char *pam_file)
{
    must(unshare(CLONE_NEWNS), "unshare");
    must(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "private mounts");
    // /var/at is missing on a host that runs no job spool: a tmpfs over /var
    // of this namespace holds the mount points.
    must(mount("tmpfs", "/var", "tmpfs", 0, "mode=0755"), "tmpfs on /var");
    must(mkdir("/var/at", 0755), "mkdir /var/at");
    must(mkdir("/var/at/jobs", 0770), "mkdir jobs");
    must(mkdir("/var/at/spool", 0770), "mkdir spool");
    must(mount((work + "/jobs").c_str(), "/var/at/jobs", nullptr, MS_BIND, nullptr), "bind jobs");
    must(mount((work + "/spool").c_str(), "/var/at/spool", nullptr, MS_BIND, nullptr), "bind spool");
    must(mount(pam_file, "/etc/pam.d/other", nullptr, MS_BIND, nullptr), "bind PAM service");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: spool_bench spoolexec pam-service [files [rounds]]\n");
        return 2;
    }
    const char *spoolexec = argv[1];
    const char *pam_file = argv[2];
    const int files = argc > 3 ? std::atoi(argv[3]) : 10000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 21;

    char tmpl[] = "/tmp/spool-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        die("mkdtemp");
    const std::string work = tmpl;
    const std::string jobs = work + "/jobs", spool = work + "/spool", fifo = work + "/started";
    must(chmod(work.c_str(), 0755), "chmod work");
    must(mkdir(jobs.c_str(), 0770) || chown(jobs.c_str(), 1, 1), "jobs dir");
    must(mkdir(spool.c_str(), 0770) || chown(spool.c_str(), 1, 1), "spool dir");
    must(mkfifo(fifo.c_str(), 0666) || chmod(fifo.c_str(), 0666), "fifo");
    setup_namespace(work, pam_file);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    const unsigned now_min = static_cast<unsigned>(time(nullptr) / 60);

    // Scan: an empty spool, then one of `files` jobs an hour from now.
    std::vector<double> empty, full;
    for (int i = 0; i < rounds; i++) {
        auto t0 = clock_type::now();
        if (run_spoolexec(spoolexec) != 0)
            die("spoolexec failed on the empty spool");
        empty.push_back(ms_since(t0));
    }
    for (int i = 0; i < files; i++)
        write_job(jobs, static_cast<char>('a' + i % 26), static_cast<unsigned>(i), now_min + 60,
                  "true\n");
    for (int i = 0; i < rounds; i++) {
        auto t0 = clock_type::now();
        if (run_spoolexec(spoolexec) != 0)
            die("spoolexec failed on the full spool");
        full.push_back(ms_since(t0));
    }
    clear_dir(jobs);
    double me = median(empty), mf = median(full);
    std::printf("scan of %d jobs, none due: median %.2f ms (empty spool %.2f ms, ratio %.2f)\n",
                files, mf, me, mf / me);

    // Start: 100 due jobs against 100 shells started directly.
    unique_fd fifo_fd(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fifo_fd)
        die("open fifo");
    const std::string body = "printf x > " + fifo + "\n";
    const int start_rounds = std::max(3, rounds / 4);
    std::vector<double> via_jobs, direct;
    for (int r = 0; r < start_rounds; r++) {
        for (int i = 0; i < start_jobs; i++)
            write_job(jobs, 'a', static_cast<unsigned>(i), now_min - 1, body);
        auto t0 = clock_type::now();
        if (run_spoolexec(spoolexec) != 0)
            die("spoolexec failed starting jobs");
        await_bytes(fifo_fd.get(), start_jobs);
        via_jobs.push_back(ms_since(t0));
        reap_everything();
        clear_dir(jobs);
        clear_dir(spool);

        t0 = clock_type::now();
        for (int i = 0; i < start_jobs; i++) {
            pid_t pid = fork();
            if (pid < 0)
                die("fork");
            if (pid == 0) {
                char *const envp[] = {nullptr};
                execle("/bin/sh", "sh", "-c", body.c_str(), static_cast<char *>(nullptr), envp);
                _exit(127);
            }
        }
        await_bytes(fifo_fd.get(), start_jobs);
        direct.push_back(ms_since(t0));
        reap_everything();
    }
    double mj = median(via_jobs), md = median(direct);
    std::printf("start of %d due jobs: median %.2f ms (%d /bin/sh directly %.2f ms, ratio %.2f)\n",
                start_jobs, mj, start_jobs, md, mj / md);

    fifo_fd.reset();
    std::string cmd = "rm -rf '" + work + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
