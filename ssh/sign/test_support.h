// Shared by the unit tests: fatal errors turned into exceptions, captured
// log lines, and running configuration lines and files.
#pragma once

#include <pwd.h>

#include <string>
#include <vector>

#include "ssh/sign/client_config.h"

// Thrown by the tests' cleanup_exit, so a fatal error ends only the call.
struct fatal_exit {
    int status;
};

struct log_line {
    int level;
    std::string text;
};

// Captures every log line (all levels) from now until the end of the test.
void capture_logs();
const std::vector<log_line> &logged();
bool logged_line(const std::string &text);
void clear_logs();

// The outcome of one call: "" (accepted), "BAD" (counted as bad) or
// "FATAL: <message>".
std::string outcome_of(int result, bool fatal);

// A user entry for the tests: the invoking user.
struct passwd *test_user();

// Runs one line as line 7 of "test.conf".
std::string run_line(struct client_options *o, const std::string &line, int *active, int flags = 0,
                     const char *host = "");
// Writes a file (mode given) in a fresh temporary directory of the test.
std::string write_file(const std::string &dir, const std::string &name, const std::string &text, int mode = 0644);
std::string temp_dir();
// Loads a file as the signer does; "" or "FATAL: ..." (or "MISSING" when it
// could not be opened).
std::string run_file(struct client_options *o, const std::string &path, int flags = 0, const char *host = "");
