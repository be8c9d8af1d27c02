// Start-up of a run: the long options, the identities, syslog, the options,
// the job directory and the batch threshold, then the one pass over the spool.
#include "jobs/spoolexec_main.h"

#include <cstdio>
#include <cstdlib>
#include <syslog.h>
#include <unistd.h>

#include "jobs/run_state.h"
#include "platform/login_context/host_load.h"
#include "platform/program/long_options.h"

namespace {

// The usage line, as the short-option reader reports it and as --help
// begins.
constexpr char usage_line[] = "usage: spoolexec [-l load_avg] [-d]\n";
constexpr int usage_length = sizeof usage_line - 2; // without the newline

const program_usage spoolexec_usage{
    "spoolexec", usage_line,
    "    -l load_avg          start batch jobs only below this one-minute load\n"
    "    -d                   print failures on standard error, not to syslog\n"};

[[noreturn]] void usage()
{
    if (run.debug_mode)
        std::fputs(usage_line, stderr);
    else
        syslog(LOG_ERR, "%.*s", usage_length, usage_line);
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

int spoolexec_main(int argc, char **argv)
{
    // --help and --version answer before the run gives up root or logs.
    int status = take_long_options(argc, argv, spoolexec_usage, nullptr, 0);
    if (status != long_options_proceed)
        return status;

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

    scan_jobs();
    closelog();
    return EXIT_SUCCESS;
}
