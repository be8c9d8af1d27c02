// Any byte stream as the standard input of one file-transfer session,
// processed message by message against a scratch directory.
//
// Requests carry paths, and absolute ones reach the whole file system: when
// started as root the target first becomes the unprivileged user "nobody"
// (uid 65534), who can change nothing but the scratch directory and other
// world-writable places. Do not run it as an ordinary user who owns files
// worth keeping.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ssh/common/account_copy.h"
#include "ssh/common/log.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/message_process.h"
#include "ssh/sftp/session.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr size_t INPUT_PART = 32 * 1024;
fs::path scratch;
int start_dir = -1;  // where libFuzzer reads its corpus from, between inputs

struct SessionEnded {
    int status;
};

[[noreturn]] void unwind(int status)
{
    throw SessionEnded{status};
}

void quiet(int, const char *, void *) {}

void fill_scratch()
{
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(scratch, ec))
        fs::remove_all(e.path(), ec);
    std::ofstream(scratch / "file") << "some file contents\n";
    fs::create_directory(scratch / "dir", ec);
    std::ofstream(scratch / "dir" / "inner") << "x";
    fs::create_symlink("file", scratch / "link", ec);
}

// libFuzzer may end the process without running exit handlers: a child
// waits for the end of a pipe whose other end only this process holds, then
// removes the scratch directory.
void remove_scratch_at_end(const char *path)
{
    int p[2];
    if (pipe(p) != 0)
        return;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[1]);
        char c;
        while (read(p[0], &c, 1) != 0) {
        }
        execl("/bin/rm", "rm", "-rf", "--", path, (char *)nullptr);
        _exit(127);
    }
    close(p[0]);
    if (pid < 0)
        close(p[1]);
}

void setup()
{
    char tmpl[] = "/tmp/filegate_fuzz.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    scratch = tmpl;
    remove_scratch_at_end(tmpl);
    if (geteuid() == 0) {
        if (chown(tmpl, NOBODY, NOBODY) != 0 || setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 ||
            setuid(NOBODY) != 0) {
            perror("dropping to nobody");
            abort();
        }
    }
    if ((start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) == -1) {
        perror("open .");
        abort();
    }
    session_end = unwind;
    session.session_user = pwcopy(getpwuid(getuid()) != nullptr ? getpwuid(getuid()) : getpwuid(0));
    session.client_address = "UNKNOWN";
    session.iqueue = sshbuf_new();
    session.oqueue = sshbuf_new();
    log_set_handler(quiet, nullptr);
    log_init("filegate_fuzz", SYSLOG_LEVEL_DEBUG3, SYSLOG_FACILITY_AUTH, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    // Relative paths of an input are the scratch directory's; libFuzzer's own
    // relative paths (the corpus) are where it was started.
    if (chdir(scratch.c_str()) != 0) {
        perror("chdir");
        abort();
    }
    fill_scratch();
    sshbuf_reset(session.iqueue);
    sshbuf_reset(session.oqueue);
    process_reset();
    session.client_version = 0;
    session.init_received = 0;

    // Standard input arrives in parts, as a pipe or socket hands it to the
    // session loop: large messages come in pieces.
    try {
        size_t off = 0;
        while (off < size || sshbuf_len(session.iqueue) > 0) {
            if (off < size) {
                size_t n = size - off < INPUT_PART ? size - off : INPUT_PART;
                if (sshbuf_put(session.iqueue, data + off, n) != 0)
                    break;
                off += n;
            }
            size_t before = sshbuf_len(session.iqueue);
            process();
            sshbuf_reset(session.oqueue);
            if (sshbuf_len(session.iqueue) == before && off >= size)
                break;  // an incomplete message waits for input that never comes
        }
    } catch (const SessionEnded &) {
    }
    handle_table_reset();
    if (fchdir(start_dir) != 0) {
        perror("fchdir");
        abort();
    }
    return 0;
}
