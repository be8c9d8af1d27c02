// The header a job file begins with, and the checks a job must pass before
// it is run:
//
//     #!/bin/sh
//     # spoolexec uid=<user id> gid=<group id>
//     # mail <mail name> <send-mail flag>
//
// read as the scan format "#!/bin/sh\n# spoolexec uid=%ld gid=%ld\n# mail %32s %d",
// where blanks in the format match any run of white space.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Width of the mail name field.
inline constexpr int mail_name_width = 32;
// The header format is formatted with that width into a buffer of this size.
inline constexpr size_t header_format_size = 64;

// The header's scan format, with the width filled in.
std::string job_header_format();

struct job_header {
    int items = 0;                        // items scanned, 0-4
    long uid = 0;
    long gid = 0;
    char mail_name[mail_name_width + 1] = {};
    int send_mail = 0;
};

// A source of header bytes: `next` returns the next byte (0-255) or -1 at
// the end. Nothing past the header is read, except one byte of look-ahead.
struct header_source {
    int (*next)(void *ctx);
    void *ctx;
};

// Parses a header as the scan format does: items are counted until the first
// one that does not match. Numbers out of range are clamped to their type.
job_header parse_job_header(header_source src);
job_header parse_job_header(const void *data, size_t size);
job_header parse_job_header(FILE *stream);

enum header_verdict {
    header_ok,
    header_wrong_format,      // fewer than 4 items
    header_illegal_mail_name, // mail name begins with '-'
    header_uid_mismatch,
    header_gid_mismatch,
};

header_verdict check_job_header(const job_header &h, uid_t file_uid, gid_t file_gid);

// The refusal message of a verdict other than header_ok, for job `job`.
std::string header_refusal_text(header_verdict v, const job_header &h, const char *job,
                                uid_t file_uid, gid_t file_gid);
