#include "ssh/common/process.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/rand.h>

#include "platform/owners/owners.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/log.h"

namespace {

// Bytes drawn from the kernel to seed libcrypto.
constexpr size_t RNG_SEED_BYTES = 48;

} // namespace

void sanitise_stdfd(void)
{
    int nullfd = open("/dev/null", O_RDWR);
    if (nullfd == -1) {
        fprintf(stderr, "Couldn't open /dev/null: %s\n", strerror(errno));
        exit(1);
    }
    int dupfd = nullfd;
    while (++dupfd <= STDERR_FILENO) {
        // Only descriptors that are closed get /dev/null.
        if (fcntl(dupfd, F_GETFL) == -1 && errno == EBADF) {
            if (dup2(nullfd, dupfd) == -1) {
                fprintf(stderr, "dup2: %s\n", strerror(errno));
                exit(1);
            }
        }
    }
    // nullfd itself may be one of 0..2 that was closed: keep it then.
    if (nullfd > STDERR_FILENO)
        close(nullfd);
}

void seed_rng(void)
{
    unsigned char seed[RNG_SEED_BYTES];
    size_t got = 0;
    while (got < sizeof(seed)) {
        ssize_t n = getrandom(seed + got, sizeof(seed) - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fatal("seed_rng: getrandom: %s", strerror(errno));
        }
        got += (size_t)n;
    }
    RAND_seed(seed, sizeof(seed));
    explicit_bzero(seed, sizeof(seed));
    if (RAND_status() != 1)
        fatal("PRNG is not seeded");
}

int pledge(const char *promises, const char *execpromises)
{
    (void)promises;
    (void)execpromises;
    return 0;
}

void platform_disable_tracing(int strict)
{
    if (prctl(PR_SET_DUMPABLE, 0) != 0 && strict)
        fatal("unable to make the process undumpable: %s", strerror(errno));
}

void platform_pledge_filegate(void) {}

void permanently_set_uid(struct passwd *pw)
{
    if (pw == nullptr)
        fatal("permanently_set_uid: no user given");
    uid_t old_uid = getuid();
    gid_t old_gid = getgid();
    debug("permanently_set_uid: %u/%u", (unsigned)pw->pw_uid, (unsigned)pw->pw_gid);
    if (setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) == -1)
        fatal("setresgid %u: %.100s", (unsigned)pw->pw_gid, strerror(errno));
    if (setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) == -1)
        fatal("setresuid %u: %.100s", (unsigned)pw->pw_uid, strerror(errno));
    // The old ids must be gone for good.
    if (old_gid != pw->pw_gid && pw->pw_uid != 0 && (setgid(old_gid) != -1 || setegid(old_gid) != -1))
        fatal("%s: was able to restore old [e]gid", __func__);
    if (old_uid != pw->pw_uid && (setuid(old_uid) != -1 || seteuid(old_uid) != -1))
        fatal("%s: was able to restore old [e]uid", __func__);
    if (getgid() != pw->pw_gid || getegid() != pw->pw_gid)
        fatal("%s: egid incorrect gid:%u egid:%u (should be %u)", __func__, (unsigned)getgid(),
              (unsigned)getegid(), (unsigned)pw->pw_gid);
    if (getuid() != pw->pw_uid || geteuid() != pw->pw_uid)
        fatal("%s: euid incorrect uid:%u euid:%u (should be %u)", __func__, (unsigned)getuid(),
              (unsigned)geteuid(), (unsigned)pw->pw_uid);
}

void permanently_drop_suid(uid_t uid)
{
    uid_t old_uid = geteuid();
    debug("permanently_drop_suid: %u", (unsigned)uid);
    if (setresuid(uid, uid, uid) == -1)
        fatal("setresuid %u: %.100s", (unsigned)uid, strerror(errno));
    if (old_uid != uid && uid != 0 && (setuid(old_uid) != -1 || seteuid(old_uid) != -1))
        fatal("%s: was able to restore old [e]uid", __func__);
    if (getuid() != uid || geteuid() != uid)
        fatal("%s: euid incorrect uid:%u euid:%u (should be %u)", __func__, (unsigned)getuid(),
              (unsigned)geteuid(), (unsigned)uid);
}

char *get_local_name(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return nullptr;
    struct sockaddr_storage addr;
    socklen_t len = sizeof(addr);
    char host[NI_MAXHOST];
    if (S_ISSOCK(st.st_mode) && getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) == 0 &&
        (addr.ss_family == AF_INET || addr.ss_family == AF_INET6)) {
        // An IPv4 address mapped into IPv6 is named as the IPv4 address.
        if (addr.ss_family == AF_INET6) {
            auto *a6 = reinterpret_cast<struct sockaddr_in6 *>(&addr);
            if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
                struct sockaddr_in a4 = {};
                a4.sin_family = AF_INET;
                a4.sin_port = a6->sin6_port;
                memcpy(&a4.sin_addr, a6->sin6_addr.s6_addr + 12, sizeof(a4.sin_addr));
                memcpy(&addr, &a4, sizeof(a4));
                len = sizeof(a4);
            }
        }
        if (getnameinfo(reinterpret_cast<struct sockaddr *>(&addr), len, host, sizeof(host), nullptr, 0,
                        NI_NAMEREQD) == 0)
            return xstrdup(host);
    }
    if (gethostname(host, sizeof(host)) != 0) {
        verbose("get_local_name: gethostname: %s", strerror(errno));
        return xstrdup("UNKNOWN");
    }
    host[sizeof(host) - 1] = '\0';
    return xstrdup(host);
}

char *_ssh_compat_realpath(const char *path, char *resolved)
{
    if (path == nullptr || resolved == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (*path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    malloc_owner<char> full(realpath(path, nullptr));
    if (full == nullptr)
        return nullptr;
    size_t len = strlen(full.get());
    if (len >= PATH_MAX_SFTP) {
        full.reset();
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(resolved, full.get(), len + 1);
    return resolved;
}
