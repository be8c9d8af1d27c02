// Starting one job: its supervisor checks the job file and the owner's
// account, runs the shell as the owner with its output in a spool file, and
// mails that output when there is any or the job asked for mail.
#include "jobs/run_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobs/account_check.h"
#include "jobs/job_header.h"
#include "platform/login_context/login_context.h"
#include "platform/owners/owners.h"

namespace {

constexpr const char *subject_text = "Subject: Output from your job ";
constexpr const char *mailer_full_name = "Spoolexec Service";

// The owner's account, copied out of the static buffer of the account
// database, which PAM modules reuse.
struct owner_account {
    std::string name, dir, shell;
    struct passwd pw {};

    explicit owner_account(const struct passwd &from)
        : name(from.pw_name), dir(from.pw_dir ? from.pw_dir : ""),
          shell(from.pw_shell ? from.pw_shell : "")
    {
        pw = from;
        pw.pw_name = name.data();
        pw.pw_passwd = const_cast<char *>("*");
        pw.pw_gecos = const_cast<char *>("");
        pw.pw_dir = dir.data();
        pw.pw_shell = shell.data();
    }
};

void write_all(int fd, const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void change_to_home(const owner_account &owner)
{
    if (chdir(owner.pw.pw_dir) != 0 && chdir("/") != 0) {
        // Nowhere to go: the process stays where it is.
    }
}

// The second child: the job's shell, as its owner.
[[noreturn]] void run_shell(unique_fd &fd_in, unique_fd &fd_out, const char *name,
                           const owner_account &owner)
{
    if (lseek(fd_in.get(), 0, SEEK_SET) < 0)
        log_failure("error in lseek");
    if (dup(fd_in.get()) != STDIN_FILENO || dup(fd_out.get()) != STDOUT_FILENO ||
        dup(fd_out.get()) != STDERR_FILENO)
        log_failure("error in I/O redirection");
    fd_in.reset();
    fd_out.reset();
    if (chdir(job_dir) != 0)
        log_failure("cannot chdir to %s", job_dir);

    priv_start();
    if (nice(queue_nice_increment(name[0])) == -1) {
        // Lowering a priority cannot fail for the superuser; the job runs anyway.
    }
    if (login_context_set(&owner.pw, owner.pw.pw_uid,
                          LOGIN_SETALL & ~(LOGIN_SETPATH | LOGIN_SETPRIORITY | LOGIN_SETENV)) != 0)
        std::exit(EXIT_FAILURE);
    change_to_home(owner);

    char *const argv[] = {const_cast<char *>("sh"), nullptr};
    char *const envp[] = {nullptr};
    execve(shell_path, argv, envp);
    log_failure("exec failed for %s", shell_path);
}

// The first child: everything from the owner's account to the mail. `file`
// is the job file as the scan opened it.
[[noreturn]] void supervise(const char *entry_name, uid_t uid, gid_t gid, unique_fd file)
{
    // The lock stays with the scanning process alone, so that a scan that
    // ends early does not leave the directory locked while jobs run. The
    // name may point into the directory stream's buffer: it is copied first.
    const std::string job(entry_name);
    const char *name = job.c_str();
    run.spool.reset();

    struct passwd *found = getpwuid(uid);
    if (found == nullptr)
        log_refusal("Userid %lu not found - aborting job %s", static_cast<unsigned long>(uid), name);
    const owner_account owner(*found);

    priv_start();
    check_account(owner.pw.pw_name, uid, name);
    priv_end();

    file_owner stream(fdopen(file.get(), "r"));
    if (!stream)
        log_failure("cannot open input file %s", name);
    file.release(); // the stream closes it now

    unique_fd fd_in(dup(fileno(stream.get())));
    if (!fd_in)
        log_failure("error duplicating input file descriptor");

    struct stat buf, lbuf;
    if (fstat(fd_in.get(), &buf) != 0)
        log_failure("error in fstat of input file descriptor");
    if (lstat(name, &lbuf) != 0)
        log_failure("error in fstat of input file");
    switch (check_job_file(buf, lbuf, uid, gid)) {
    case job_file_symlink:
        log_refusal("Symbolic link encountered in job %s - aborting", name);
    case job_file_changed:
        log_refusal("Somebody changed files from under us for job %s - aborting", name);
    case job_file_linked:
        log_refusal("Somebody is trying to run a linked script for job %s", name);
    case job_file_ok:
        break;
    }

    int fd_flags = fcntl(fd_in.get(), F_GETFD);
    if (fd_flags < 0)
        log_failure("error in fcntl");
    fcntl(fd_in.get(), F_SETFD, fd_flags & ~FD_CLOEXEC);

    const job_header header = parse_job_header(stream.get());
    header_verdict verdict = check_job_header(header, uid, gid);
    if (verdict != header_ok)
        log_refusal("%s", header_refusal_text(verdict, header, name, uid, gid).c_str());
    stream.reset();

    if (chdir(output_dir) != 0)
        log_failure("cannot chdir to %s", output_dir);
    unique_fd fd_out(open(name, O_WRONLY | O_CREAT | O_EXCL, S_IWUSR | S_IRUSR));
    if (!fd_out)
        log_failure("cannot create output file");
    write_all(fd_out.get(), subject_text);
    write_all(fd_out.get(), name);
    write_all(fd_out.get(), "\n\n");
    struct stat out_st;
    off_t header_size = fstat(fd_out.get(), &out_st) == 0 ? out_st.st_size : -1;

    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);

    pid_t pid = fork();
    if (pid < 0)
        log_failure("error in fork");
    if (pid == 0)
        run_shell(fd_in, fd_out, name, owner);

    fd_in.reset();
    fd_out.reset();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // The output, with its name removed, becomes the mailer's input.
    if (open(name, O_RDONLY) != STDIN_FILENO)
        log_failure("open of jobfile failed");
    if (fstat(STDIN_FILENO, &out_st) != 0)
        log_failure("open of jobfile failed");
    unlink(name);

    if (out_st.st_size == header_size && header.send_mail == 0)
        std::exit(EXIT_SUCCESS);

    priv_start();
    if (login_context_set(&owner.pw, owner.pw.pw_uid, LOGIN_SETALL) != 0)
        std::exit(EXIT_FAILURE);
    change_to_home(owner);
    execl(mailer_path, "sendmail", "-F", mailer_full_name, "-odi", "-oem", header.mail_name,
          static_cast<char *>(nullptr));
    log_failure("exec failed for mail command");
}

} // namespace

void start_job(const char *name, uid_t uid, gid_t gid)
{
    // Opened without following a link and without waiting on a special
    // file; the mode is changed through the descriptor, and only when its
    // status shows the job's own file. Any other file keeps its mode and is
    // refused by the supervisor.
    priv_start();
    unique_fd file(open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file || fstat(file.get(), &st) != 0 ||
        (may_mark_started(st, uid, gid) && fchmod(file.get(), S_IRUSR) != 0))
        log_failure("cannot change file permissions");
    priv_end();

    pid_t pid = fork();
    if (pid < 0)
        log_failure("cannot fork");
    if (pid == 0)
        supervise(name, uid, gid, std::move(file));
}
