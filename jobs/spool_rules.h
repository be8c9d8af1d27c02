// The pure rules of a spool pass: job names, when a job is due or stale,
// the choice of the batch job, its load threshold and a job's nice increment.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

// Length of a job file name: queue letter, 5 and 8 hexadecimal digits.
inline constexpr size_t job_name_length = 14;

// Default batch threshold per processor, and when the count is unknown.
inline constexpr double load_per_processor = 1.5;

struct job_name {
    char queue;            // a-z immediate, A-Z batch
    unsigned long number;  // only part of the name
    int64_t run_time;      // seconds since the epoch
};

// Scans `name` as queue letter, 5 and 8 hexadecimal digits ("%c%5lx%8lx").
// Returns false unless all three items scan.
bool parse_job_name(const char *name, job_name *out);

bool is_batch_queue(char queue);
bool is_immediate_queue(char queue);

// Nice increment of a queue: the letter in lower case minus 'a' (0..25).
int queue_nice_increment(char queue);

// What one directory entry calls for.
enum entry_action {
    entry_skip,    // not a job, or nothing to do now
    entry_start,   // a due job of an immediate queue: start it at once
    entry_batch,   // a due batch job: a candidate for the one batch start
    entry_remove,  // started by an earlier run and its time is past
};

// Decides for the job `job` whose directory entry has mode `mode` (from the
// status of the entry itself, not of what a link points to) at time `now`.
entry_action classify_job(const job_name &job, mode_t mode, int64_t now);

// Whether any mode could make classify_job act on `job` at `now`: a job whose
// time has not come needs neither a start nor a removal, so the scan does
// not read its status.
bool job_may_need_action(const job_name &job, int64_t now);

// Both of the above for an entry named `name`; `job` receives the scanned name.
entry_action classify_entry(const char *name, mode_t mode, int64_t now, job_name *job);

// Whether a job file open on a descriptor whose status is `opened` may be
// marked started through that descriptor: still a regular file of the owner
// `uid` and group `gid` the scan saw, and the job directory's entry its only
// link. Through a second link the change would reach a file anywhere on the
// file system. check_job_file refuses every file this does not allow.
bool may_mark_started(const struct stat &opened, uid_t uid, gid_t gid);

// The checks of a job file before its header is read: `opened` is the
// status of the open descriptor, `named` that of the job's name (not
// following links), `uid` and `gid` the owner the scan saw.
enum job_file_verdict {
    job_file_ok,
    job_file_symlink, // the name is a symbolic link
    job_file_changed, // not the regular file of that owner the name leads to
    job_file_linked,  // more than one link
};

job_file_verdict check_job_file(const struct stat &opened, const struct stat &named, uid_t uid,
                                gid_t gid);

// The batch job chosen so far in a pass.
struct batch_choice {
    char candidate[job_name_length + 1] = "Z2345678901234";
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    int found = 0;
};

// Offers a due batch job; it replaces the candidate when its name sorts
// before it, byte by byte. A name longer than a job name cannot be held
// whole and is not chosen. Returns true when it was taken.
bool batch_consider(batch_choice *choice, const char *name, uid_t uid, gid_t gid);

// The threshold of a pass: `load_avg` when above 0, otherwise 1.5 times the
// processor count, or 1.5 when the count is unknown (`ncpu` below 1).
double batch_threshold(double load_avg, int ncpu);

// Reads the -l argument: a decimal or hexadecimal floating-point number
// making up the whole argument. Returns false, leaving `out` alone, when it
// does not scan or lies outside the finite range of a double.
bool parse_load_option(const char *arg, double *out);
