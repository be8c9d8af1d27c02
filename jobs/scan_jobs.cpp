// The pass over the job directory: options, the directory lock, the scan of
// its entries and the one batch start.
#include "jobs/run_state.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/login_context/host_load.h"

namespace {

[[noreturn]] void usage()
{
    if (run.debug_mode)
        std::fprintf(stderr, "%s\n", usage_text);
    else
        syslog(LOG_ERR, "%s", usage_text);
    std::exit(EXIT_FAILURE);
}

void read_options(int argc, char **argv)
{
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "dl:")) != -1) {
        switch (c) {
        case 'd':
            run.debug_mode++;
            break;
        case 'l':
            if (!parse_load_option(optarg, &run.load_avg))
                log_refusal("garbled option -l");
            break;
        default:
            usage();
        }
    }
}

} // namespace

double current_load()
{
    double load;
    if (load_average(&load) != 0)
        log_failure("error in getloadavg");
    return load;
}

void scan_jobs(int argc, char **argv)
{
    run.privileged_uid = geteuid();
    run.privileged_gid = getegid();
    priv_end();

    openlog("spoolexec", LOG_PID, LOG_CRON);
    read_options(argc, argv);

    if (chdir(job_dir) != 0)
        log_failure("cannot change to %s", job_dir);

    if (!(run.load_avg > 0)) {
        int ncpu = 0;
        if (processor_count(&ncpu) != 0)
            ncpu = 0;
        run.load_avg = batch_threshold(run.load_avg, ncpu);
    }

    if ((run.spool = opendir(".")) == nullptr)
        log_failure("cannot read %s", job_dir);
    if (flock(dirfd(run.spool), LOCK_EX) != 0)
        log_failure("cannot lock %s", job_dir);

    const int64_t now = time(nullptr);

    while (struct dirent *entry = readdir(run.spool)) {
        // Names that are not jobs, and jobs whose time has not come, call
        // for nothing whatever their status: only the others are looked at.
        job_name job;
        if (!parse_job_name(entry->d_name, &job) || !job_may_need_action(job, now))
            continue;
        struct stat st;
        if (stat(entry->d_name, &st) != 0)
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

    if (flock(dirfd(run.spool), LOCK_UN) != 0)
        log_failure("cannot unlock %s", job_dir);
    if (closedir(run.spool) != 0)
        log_failure("cannot closedir %s", job_dir);
    run.spool = nullptr;
    closelog();
    std::exit(EXIT_SUCCESS);
}
