// The expiry helper: a small detached process that removes neighbour
// entries when their time is up.  Linux keeps permanent entries for ever,
// and the boot services may exit (an idle super-server child) long before
// the 20 minutes are over, so the removal cannot wait on the caller's loop.
#include "platform/arp_entry/expiry_table.h"
#include "platform/arp_entry/neighbour.h"
#include "platform/owners/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t keeper_capacity = 65536;   // entries the helper keeps at once

// The helper as its caller knows it: our end of its channel, and its
// process id.
struct keeper_link {
    unique_fd channel;
    pid_t pid = -1;
};
keeper_link keeper;

struct timespec now_monotonic()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

void remove_entry(const unique_fd &nl, uint32_t *seq, const nbr_expiry &e)
{
    if (nl)
        nbr_remove_if_ours(nl.get(), ++*seq, e.ifindex, e.ip, e.hw, e.hw_len);
}

[[noreturn]] void keeper_main(unique_fd chan)
{
    unique_fd nl(nbr_open());
    uint32_t seq = 0;
    nbr_expiry_table table(keeper_capacity);
    bool caller_gone = false;
    for (;;) {
        struct timespec now = now_monotonic();
        nbr_expiry due;
        while (table.take_due(now, &due))
            remove_entry(nl, &seq, due);
        long wait_ms = table.next_due_ms(now);
        if (caller_gone && wait_ms < 0)
            _exit(0);
        struct pollfd pfd = {chan.get(), POLLIN, 0};
        int n = poll(&pfd, caller_gone ? 0 : 1, static_cast<int>(wait_ms));
        if (n < 0 && errno != EINTR)
            _exit(1);
        if (n <= 0)
            continue;
        nbr_expiry e;
        ssize_t got = recv(chan.get(), &e, sizeof e, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            caller_gone = true;
            chan.reset();
            continue;
        }
        if (got != static_cast<ssize_t>(sizeof e) || e.hw_len < 0 || e.hw_len > nbr_hw_max)
            continue;
        nbr_expiry evicted;
        if (table.put(e, &evicted))
            remove_entry(nl, &seq, evicted);
    }
}

// Start the helper, detached from the caller's session and holding none of
// its descriptors (a super-server's socket on descriptor 0 among them).
// Our end of its channel, or an empty owner with errno.
unique_fd keeper_start()
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return unique_fd();
    unique_fd ours(sv[0]), theirs(sv[1]);
    pid_t pid = fork();
    if (pid < 0)
        return unique_fd();
    if (pid == 0) {
        if (fork() != 0)
            _exit(0);
        setsid();
        signal(SIGHUP, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        if (dup2(theirs.get(), 3) < 0)
            _exit(1);
        pid_t self = getpid();
        if (send(3, &self, sizeof self, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof self))
            _exit(1);
        close_range(4, ~0U, 0);
        if (chdir("/") < 0) {
            // stay where we are; nothing is opened by path
        }
        keeper_main(unique_fd(3));
    }
    theirs.reset();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The helper's first message is its process id.
    pid_t helper = -1;
    ssize_t got;
    while ((got = recv(ours.get(), &helper, sizeof helper, 0)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof helper)) {
        errno = ECHILD;
        return unique_fd();
    }
    keeper.pid = helper;
    int fl = fcntl(ours.get(), F_GETFL);
    fcntl(ours.get(), F_SETFL, fl | O_NONBLOCK);
    return ours;
}

} // namespace

pid_t nbr_expiry_helper(void)
{
    return keeper.channel ? keeper.pid : -1;
}

int nbr_expire_at(int ifindex, struct in_addr ip, const uint8_t *hw, int len,
                  const struct timespec *expiry)
{
    if (len < 0 || len > nbr_hw_max || expiry == nullptr) {
        errno = EINVAL;
        return -1;
    }
    nbr_expiry e;
    std::memset(&e, 0, sizeof e);
    e.ifindex = ifindex;
    e.ip = ip;
    if (len > 0)
        std::memcpy(e.hw, hw, static_cast<size_t>(len));
    e.hw_len = len;
    e.when = *expiry;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!keeper.channel && !(keeper.channel = keeper_start()))
            return -1;
        if (send(keeper.channel.get(), &e, sizeof e, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof e))
            return 0;
        if (errno == EAGAIN || errno == EINTR)
            return -1;   // the helper is behind; never wait for it
        // The helper is gone: start a new one and try once more.
        keeper.channel.reset();
    }
    return -1;
}
