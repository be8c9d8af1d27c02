// The pure rules of a spool pass.
#include "jobs/spool_rules.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

bool parse_job_name(const char *name, job_name *out)
{
    char queue;
    unsigned long number, minutes;
    if (std::sscanf(name, "%c%5lx%8lx", &queue, &number, &minutes) != 3)
        return false;
    out->queue = queue;
    out->number = number;
    // Eight hexadecimal digits are a 32-bit count of minutes (a "-" sign is
    // read as its two's complement, as a 32-bit reader does); the seconds
    // are kept in 64 bits so that late run times do not wrap into the past.
    out->run_time = static_cast<int64_t>(static_cast<uint32_t>(minutes)) * 60;
    return true;
}

bool is_batch_queue(char queue) { return queue >= 'A' && queue <= 'Z'; }

bool is_immediate_queue(char queue) { return queue >= 'a' && queue <= 'z'; }

int queue_nice_increment(char queue)
{
    if (is_batch_queue(queue))
        return queue - 'A';
    if (is_immediate_queue(queue))
        return queue - 'a';
    return 0;
}

entry_action classify_job(const job_name &job, mode_t mode, int64_t now)
{
    if (!S_ISREG(mode))
        return entry_skip;
    if ((mode & S_IXUSR) && job.run_time <= now) {
        if (is_batch_queue(job.queue))
            return entry_batch;
        if (is_immediate_queue(job.queue))
            return entry_start;
        return entry_skip;
    }
    if ((mode & S_IRUSR) && !(mode & S_IXUSR) && job.run_time < now)
        return entry_remove;
    return entry_skip;
}

bool job_may_need_action(const job_name &job, int64_t now) { return job.run_time <= now; }

entry_action classify_entry(const char *name, mode_t mode, int64_t now, job_name *job)
{
    if (!parse_job_name(name, job))
        return entry_skip;
    return classify_job(*job, mode, now);
}

bool may_mark_started(const struct stat &opened, uid_t uid, gid_t gid)
{
    return S_ISREG(opened.st_mode) && opened.st_uid == uid && opened.st_gid == gid &&
           opened.st_nlink == 1;
}

job_file_verdict check_job_file(const struct stat &opened, const struct stat &named, uid_t uid,
                                gid_t gid)
{
    if (S_ISLNK(named.st_mode))
        return job_file_symlink;
    if (!S_ISREG(opened.st_mode) || opened.st_uid != uid || opened.st_gid != gid ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
        opened.st_uid != named.st_uid || opened.st_gid != named.st_gid ||
        opened.st_size != named.st_size)
        return job_file_changed;
    if (opened.st_nlink > 1)
        return job_file_linked;
    return job_file_ok;
}

bool batch_consider(batch_choice *choice, const char *name, uid_t uid, gid_t gid)
{
    size_t len = std::strlen(name);
    if (len > job_name_length || std::strcmp(name, choice->candidate) >= 0)
        return false;
    std::memcpy(choice->candidate, name, len + 1);
    choice->uid = uid;
    choice->gid = gid;
    choice->found = 1;
    return true;
}

double batch_threshold(double load_avg, int ncpu)
{
    if (load_avg > 0)
        return load_avg;
    return ncpu >= 1 ? load_per_processor * ncpu : load_per_processor;
}

bool parse_load_option(const char *arg, double *out)
{
    // The whole argument is the number (leading blanks aside, as "%lf"
    // skips them): "3x" is garbled, not 3. A value no double holds, or one
    // that is not finite, is no threshold either.
    char *end;
    errno = 0;
    double value = std::strtod(arg, &end);
    if (end == arg || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}
