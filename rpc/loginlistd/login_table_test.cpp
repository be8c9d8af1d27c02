#include "rpc/loginlistd/login_table.h"
#include "rpc/loginlistd/loginlistd_service.h"

#include "rpc/common/memory_transport.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(IdleTime, RoundsToTheNearestMinute)
{
    struct {
        time_t ago;
        uint32_t minutes;
    } cases[] = {{0, 0}, {29, 0}, {30, 1}, {89, 1}, {90, 2}, {3600, 60}};
    for (const auto &c : cases)
        EXPECT_EQ(idle_minutes(1000000 + c.ago, 1000000), c.minutes) << c.ago;
    // an access time in the future wraps in unsigned arithmetic
    EXPECT_EQ(idle_minutes(1000000, 1000000 + 60), (0xffffffffu - 59u + 30u) / 60u);
}

// A fake /dev: "tty1" read 600 s ago, "vga" 300 s ago, "mouse" 120 s ago.
time_t fake_now = 10000;
bool have_vga = true, have_mouse = true;
int fake_stat(const char *path, struct stat *st)
{
    memset(st, 0, sizeof *st);
    std::string p = path;
    if (p == "/dev/tty1")
        st->st_atime = fake_now - 600;
    else if (p == "/dev/vga" && have_vga)
        st->st_atime = fake_now - 300;
    else if (p == "/dev/mouse" && have_mouse)
        st->st_atime = fake_now - 120;
    else
        return -1;
    return 0;
}

TEST(IdleTime, XLinesTakeTheSmallerOfVgaAndMouse)
{
    EXPECT_EQ(line_idle("tty1", fake_now, fake_stat), 10u);
    EXPECT_EQ(line_idle("nosuch", fake_now, fake_stat), idle_unknown);
    EXPECT_EQ(line_idle("X0", fake_now, fake_stat), 2u);
    have_mouse = false; // unknown loses to known
    EXPECT_EQ(line_idle(":0X", fake_now, fake_stat), idle_unknown);
    EXPECT_EQ(line_idle("Xorg", fake_now, fake_stat), 5u);
    have_vga = false;
    EXPECT_EQ(line_idle("X0", fake_now, fake_stat), idle_unknown);
    have_vga = have_mouse = true;
}

TEST(LoginEntry, TextsFitTheProtocolFields)
{
    struct utmpx u;
    memset(&u, 0, sizeof u);
    u.ut_type = USER_PROCESS;
    strcpy(u.ut_line, "tty1");
    strcpy(u.ut_user, "a-very-long-user-name");
    strcpy(u.ut_host, "host.example.org.long");
    u.ut_tv.tv_sec = 1766400000;
    struct utmpidle e;
    fill_entry(&e, u, fake_now, fake_stat);
    EXPECT_EQ(std::string(e.ui_utmp.ut_line, 4), "tty1");
    EXPECT_EQ(std::string(e.ui_utmp.ut_name, 8), "a-very-l");
    EXPECT_EQ(std::string(e.ui_utmp.ut_host, 16), "host.example.org");
    EXPECT_EQ(e.ui_utmp.ut_time, 1766400000);
    EXPECT_EQ(e.ui_idle, 10u);
}

class LoginDatabase : public ::testing::Test {
protected:
    char path[64] = "/tmp/loginlistd-test-XXXXXX";
    void SetUp() override
    {
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(utmpxname(path), 0);
        from_superserver = 0;
    }
    void TearDown() override
    {
        endutxent();
        unlink(path);
    }
    void add(short type, const char *user, const char *line, const char *host, int when)
    {
        struct utmpx u;
        memset(&u, 0, sizeof u);
        u.ut_type = type;
        u.ut_pid = 1000 + when;
        snprintf(u.ut_id, sizeof u.ut_id, "%u", static_cast<unsigned>(when) % 1000u);
        strncpy(u.ut_user, user, sizeof u.ut_user);
        strncpy(u.ut_line, line, sizeof u.ut_line);
        strncpy(u.ut_host, host, sizeof u.ut_host);
        u.ut_tv.tv_sec = when;
        setutxent();
        ASSERT_NE(pututxline(&u), nullptr);
    }
    memory_reply call(rpcvers_t vers, rpcproc_t proc)
    {
        return memory_dispatch(loginlistd_dispatch, {RUSERSPROG, vers, proc, AUTH_NONE, {}});
    }
};

TEST_F(LoginDatabase, CountsAllUsersAndListsTheFirstHundred)
{
    add(BOOT_TIME, "reboot", "~", "", 1);
    add(LOGIN_PROCESS, "LOGIN", "tty9", "", 2);
    add(DEAD_PROCESS, "", "pts/8", "", 3);
    for (int i = 0; i < 120; i++) {
        char user[16], line[16];
        snprintf(user, sizeof user, "u%03d", i);
        snprintf(line, sizeof line, "kitnx%d", i);
        add(USER_PROCESS, user, line, "10.0.0.1", 100 + i);
    }

    int count = -1;
    reply_header h;
    ASSERT_TRUE(memory_reply_decode(call(2, RUSERSPROC_NUM), &h, as_xdrproc(xdr_int), &count));
    EXPECT_EQ(count, 120);

    utmpidlearr names = {};
    ASSERT_TRUE(memory_reply_decode(call(2, RUSERSPROC_NAMES), &h, as_xdrproc(xdr_utmpidlearr),
                                    &names));
    ASSERT_EQ(names.uia_cnt, 100);
    EXPECT_EQ(std::string(names.uia_arr[0]->ui_utmp.ut_name), "u000");
    EXPECT_EQ(std::string(names.uia_arr[99]->ui_utmp.ut_name), "u099");
    EXPECT_EQ(names.uia_arr[99]->ui_utmp.ut_time, 199);
    EXPECT_EQ(names.uia_arr[0]->ui_idle, idle_unknown); // no /dev/kitnx0 device
    xdr_free(as_xdrproc(xdr_utmpidlearr), &names);
}

TEST_F(LoginDatabase, VersionOneNamesCarryNoIdleTime)
{
    add(USER_PROCESS, "alice", "tty1", "", 50);
    add(USER_PROCESS, "bob", "pts/2", "far.example", 60);
    for (rpcproc_t proc : {RUSERSPROC_NAMES, RUSERSPROC_ALLNAMES}) {
        memory_reply r = call(1, proc);
        utmparr names = {};
        reply_header h;
        ASSERT_TRUE(memory_reply_decode(r, &h, as_xdrproc(xdr_utmparr), &names));
        ASSERT_EQ(names.uta_cnt, 2);
        EXPECT_EQ(std::string(names.uta_arr[1]->ut_name), "bob");
        EXPECT_EQ(std::string(names.uta_arr[1]->ut_line), "pts/2");
        EXPECT_EQ(std::string(names.uta_arr[1]->ut_host), "far.example");
        EXPECT_EQ(names.uta_arr[1]->ut_time, 60);
        // 4 + 2 x (12 + 12 + 20 + 4) bytes of results: no idle words
        EXPECT_EQ(r.bytes.size(), 24u + 4u + 2u * 48u);
        xdr_free(as_xdrproc(xdr_utmparr), &names);
    }
}

TEST_F(LoginDatabase, EmptyDatabase)
{
    int count = -1;
    reply_header h;
    ASSERT_TRUE(memory_reply_decode(call(1, RUSERSPROC_NUM), &h, as_xdrproc(xdr_int), &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(call(3, RUSERSPROC_NUM).replies, 1);
}

} // namespace
