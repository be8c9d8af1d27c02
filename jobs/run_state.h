// The process-global state of one spoolexec run, its fixed paths, and the
// reporting and identity helpers every step uses.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include "jobs/spool_rules.h"
#include "platform/owners/owners.h"

inline constexpr const char *job_dir = "/var/at/jobs/";
inline constexpr const char *output_dir = "/var/at/spool";
inline constexpr const char *shell_path = "/bin/sh";
inline constexpr const char *mailer_path = "/usr/sbin/sendmail";
inline constexpr const char *pam_service = "spoolexec";

// The identity the runner works under outside the privileged steps.
inline constexpr uid_t daemon_uid = 1;
inline constexpr gid_t daemon_gid = 1;

struct run_state {
    int debug_mode = 0;     // each -d: failures go to standard error
    double load_avg = -1.0; // batch threshold; not above 0: the default
    batch_choice batch;
    uid_t privileged_uid = 0;
    gid_t privileged_gid = 0;
    dir_owner spool;        // the job directory while it is locked
};

extern run_state run;

// Ends the process with status 1 after reporting the format and values:
// with the current system error text appended, or without it.
[[noreturn]] void log_failure(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void log_refusal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Raising to and dropping from the privileged identity; a failure ends the
// process with "seteuid failed" or "setegid failed" on standard error.
void priv_start();
void priv_end();

// The one pass over the job directory (the current directory): lock, scan,
// the batch start, unlock.
void scan_jobs();

// Starts the job `name` owned by `uid` and `gid`; returns in the scanning
// process once the job's supervisor has been forked.
void start_job(const char *name, uid_t uid, gid_t gid);

// The one-minute load average.
double current_load();
