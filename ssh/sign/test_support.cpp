#include "ssh/sign/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "ssh/common/log.h"

void cleanup_exit(int status)
{
    throw fatal_exit{status};
}

namespace {

std::vector<log_line> lines;

void handler(int level, const char *msg, void *)
{
    lines.push_back({level, msg});
}

std::string last_fatal()
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->level == SYSLOG_LEVEL_FATAL)
            return it->text;
    return "(no fatal message)";
}

} // namespace

void capture_logs()
{
    static bool initialised;
    if (!initialised) {
        log_init("hostsigner_test", SYSLOG_LEVEL_DEBUG3, SYSLOG_FACILITY_USER, 0);
        initialised = true;
    }
    log_set_handler(handler, nullptr);
    lines.clear();
}

const std::vector<log_line> &logged() { return lines; }

bool logged_line(const std::string &text)
{
    for (const auto &l : lines)
        if (l.text == text)
            return true;
    return false;
}

void clear_logs() { lines.clear(); }

std::string outcome_of(int result, bool fatal)
{
    if (fatal)
        return "FATAL: " + last_fatal();
    return result == 0 ? "" : "BAD";
}

struct passwd *test_user()
{
    static struct passwd pw;
    static std::string name, dir;
    if (name.empty()) {
        struct passwd *p = getpwuid(getuid());
        name = p != nullptr ? p->pw_name : "root";
        dir = p != nullptr ? p->pw_dir : "/";
        pw.pw_uid = getuid();
        pw.pw_gid = getgid();
    }
    pw.pw_name = name.data();
    pw.pw_dir = dir.data();
    pw.pw_shell = const_cast<char *>("/bin/sh");
    return &pw;
}

std::string run_line(struct client_options *o, const std::string &line, int *active, int flags, const char *host)
{
    std::string copy = line;
    try {
        int r = process_config_line_depth(o, test_user(), host, host, copy.data(), "test.conf", 7, active, flags, 0);
        return outcome_of(r, false);
    } catch (const fatal_exit &) {
        return outcome_of(0, true);
    }
}

std::string temp_dir()
{
    char tmpl[] = "/tmp/hostsigner-test-XXXXXX";
    char *d = mkdtemp(tmpl);
    return d != nullptr ? d : "/tmp";
}

std::string write_file(const std::string &dir, const std::string &name, const std::string &text, int mode)
{
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), (mode_t)mode);
    return path;
}

std::string run_file(struct client_options *o, const std::string &path, int flags, const char *host)
{
    try {
        int r = load_config_file(path.c_str(), test_user(), host, host, o, flags);
        return r == 1 ? "" : "MISSING";
    } catch (const fatal_exit &) {
        return outcome_of(0, true);
    }
}
