// The pass over the job directory: its lock, the scan of its entries and
// the one batch start.
#include "jobs/run_state.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/login_context/host_load.h"

double current_load()
{
    double load;
    if (load_average(&load) != 0)
        log_failure("error in getloadavg");
    return load;
}

void scan_jobs()
{
    run.spool.reset(opendir("."));
    if (!run.spool)
        log_failure("cannot read %s", job_dir);
    if (flock(dirfd(run.spool.get()), LOCK_EX) != 0)
        log_failure("cannot lock %s", job_dir);

    const int64_t now = time(nullptr);

    for (;;) {
        // A directory that cannot be read to its end is a failed pass, not
        // a complete one.
        errno = 0;
        struct dirent *entry = readdir(run.spool.get());
        if (entry == nullptr) {
            if (errno != 0)
                log_failure("cannot read %s", job_dir);
            break;
        }
        // Names that are not jobs, and jobs whose time has not come, call
        // for nothing whatever their status: only the others are looked at.
        job_name job;
        if (!parse_job_name(entry->d_name, &job) || !job_may_need_action(job, now))
            continue;
        // The status of the entry itself: a link could lead anywhere, and
        // only regular files are jobs.
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG)
            continue;
        struct stat st;
        if (fstatat(dirfd(run.spool.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            log_failure("cannot stat in %s", job_dir);
        switch (classify_job(job, st.st_mode, now)) {
        case entry_start:
            start_job(entry->d_name, st.st_uid, st.st_gid);
            break;
        case entry_batch:
            batch_consider(&run.batch, entry->d_name, st.st_uid, st.st_gid);
            break;
        case entry_remove:
            unlink(entry->d_name);
            break;
        case entry_skip:
            break;
        }
    }

    if (run.batch.found && current_load() < run.load_avg)
        start_job(run.batch.candidate, run.batch.uid, run.batch.gid);

    if (flock(dirfd(run.spool.get()), LOCK_UN) != 0)
        log_failure("cannot unlock %s", job_dir);
    // Closed here rather than by the owner: a failing close is reported.
    if (closedir(run.spool.release()) != 0)
        log_failure("cannot closedir %s", job_dir);
}
