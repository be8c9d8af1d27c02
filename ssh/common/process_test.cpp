#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ssh/common/process.h"

namespace {

int prctl_dumpable() { return prctl(PR_GET_DUMPABLE); }

TEST(Realpath, ResolvesAndRefuses)
{
    char out[PATH_MAX_SFTP];
    ASSERT_NE(_ssh_compat_realpath("/usr/../etc/./", out), nullptr);
    EXPECT_STREQ(out, "/etc");
    ASSERT_NE(_ssh_compat_realpath(".", out), nullptr);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_STREQ(out, cwd);
    errno = 0;
    EXPECT_EQ(_ssh_compat_realpath("/no/such/dir/at/all", out), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_ssh_compat_realpath("", out), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // A result that needs 1024 bytes or more does not fit.
    char tmpl[] = "/tmp/realpath_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string deep = tmpl, component(200, 'd');
    while (deep.size() < PATH_MAX_SFTP) {
        deep += "/" + component;
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    errno = 0;
    EXPECT_EQ(_ssh_compat_realpath(deep.c_str(), out), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    while (deep.size() > strlen(tmpl)) {
        rmdir(deep.c_str());
        deep.resize(deep.rfind('/'));
    }
    rmdir(tmpl);
}

TEST(LocalName, SocketPipeAndClosedDescriptor)
{
    char host[256];
    ASSERT_EQ(gethostname(host, sizeof(host)), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    char *name = get_local_name(p[0]);
    EXPECT_STREQ(name, host);  // not a socket: the host's name
    free(name);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(get_local_name(-1), nullptr);
    EXPECT_EQ(get_local_name(1000), nullptr);

    // A loopback socket is named by its address.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)), 0);
    name = get_local_name(s);
    ASSERT_NE(name, nullptr);
    EXPECT_STRNE(name, "");
    EXPECT_EQ(strchr(name, ' '), nullptr);
    free(name);
    close(s);
}

// Run in a child: closes 0 and 2, then checks that sanitise_stdfd put
// /dev/null on both and left standard output alone.
int closed_stdfd_child()
{
    struct stat before = {}, st0 = {}, st1 = {}, st2 = {};
    if (fstat(1, &before) != 0)
        return 2;
    close(0);
    close(2);
    sanitise_stdfd();
    bool ok = fstat(0, &st0) == 0 && fstat(1, &st1) == 0 && fstat(2, &st2) == 0 && S_ISCHR(st0.st_mode) &&
              S_ISCHR(st2.st_mode) && st0.st_rdev == st2.st_rdev && st1.st_ino == before.st_ino;
    return ok ? 0 : 1;
}

TEST(SanitiseStdfd, ClosedStandardDescriptorsGetDevNull)
{
    EXPECT_EXIT(_exit(closed_stdfd_child()), ::testing::ExitedWithCode(0), "");
}

TEST(Process, TracingOffAndRngSeeded)
{
    EXPECT_EXIT(
        {
            platform_disable_tracing(1);
            seed_rng();
            _exit(prctl_dumpable() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(pledge("stdio rpath getpw dns id", nullptr), 0);
}

} // namespace
