// These exchanges only read the kernel's link table, or ask nothing of it,
// so they run without privileges in the caller's own namespace.
#include "platform/netlink/netlink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// A request for one link by index.
void link_query(nl_request &r, int index)
{
    auto *ifi = r.fixed<struct ifinfomsg>();
    ifi->ifi_family = AF_UNSPEC;
    ifi->ifi_index = index;
}

// The index and name of a link message.
struct link_seen {
    int index;
    std::string name;
};

int record_link(const nl_message &m, std::vector<link_seen> *seen)
{
    const auto *ifi = m.fixed<struct ifinfomsg>();
    if (m.type() != RTM_NEWLINK || ifi == nullptr)
        return MNL_CB_OK;
    link_seen l{ifi->ifi_index, ""};
    m.each_attr<struct ifinfomsg>([&](uint16_t type, const void *data, size_t len) {
        if (type == IFLA_IFNAME && len > 0)
            l.name.assign(static_cast<const char *>(data), len - 1);
    });
    seen->push_back(l);
    return MNL_CB_OK;
}

// A request answered by one link message.
int query_link(int fd, const nl_request &r, std::vector<link_seen> *seen)
{
    return nl_exchange(fd, r, [&](const nl_message &m) {
        record_link(m, seen);
        return MNL_CB_STOP;
    });
}

TEST(Netlink, DumpQueryAndRefusal)
{
    unique_fd fd = nl_open(SOCK_CLOEXEC);
    ASSERT_TRUE(fd);

    nl_request dump(RTM_GETLINK, NLM_F_DUMP, 1);
    link_query(dump, 0);
    std::vector<link_seen> seen;
    ASSERT_EQ(nl_exchange(fd.get(), dump, [&](const nl_message &m) { return record_link(m, &seen); }),
              NL_OK);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].index, 1);
    EXPECT_EQ(seen[0].name, "lo");

    nl_request one(RTM_GETLINK, 0, 2);
    link_query(one, 1);
    seen.clear();
    EXPECT_EQ(query_link(fd.get(), one, &seen), NL_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "lo");

    nl_request none(RTM_GETLINK, 0, 3);
    link_query(none, INT_MAX);
    errno = 0;
    EXPECT_EQ(query_link(fd.get(), none, &seen), NL_REFUSED);
    EXPECT_EQ(errno, ENODEV);
}

// An answer left unread from an earlier request (here a refusal) is not
// taken for the answer of the next one.
TEST(Netlink, SkipsTheAnswerOfAnEarlierRequest)
{
    unique_fd fd = nl_open(SOCK_NONBLOCK | SOCK_CLOEXEC);
    ASSERT_TRUE(fd);
    nl_request stale(RTM_GETLINK, 0, 7);
    link_query(stale, INT_MAX);
    struct sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    ASSERT_GT(sendto(fd.get(), stale.header(), stale.header()->nlmsg_len, 0,
                     reinterpret_cast<struct sockaddr *>(&kernel), sizeof kernel),
              0);

    nl_request lo(RTM_GETLINK, 0, 8);
    link_query(lo, 1);
    std::vector<link_seen> seen;
    EXPECT_EQ(query_link(fd.get(), lo, &seen), NL_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].index, 1);
}

TEST(Netlink, NoAnswerIsReportedAndAnOversizedRequestIsNotSent)
{
    unique_fd fd = nl_open(SOCK_NONBLOCK | SOCK_CLOEXEC);
    ASSERT_TRUE(fd);
    // The kernel takes a no-op request without answering unless asked to.
    nl_request noop(NLMSG_NOOP, 0, 1);
    int calls = 0;
    auto count = [&](const nl_message &) {
        calls++;
        return MNL_CB_STOP;
    };
    errno = 0;
    EXPECT_EQ(nl_exchange(fd.get(), noop, count), NL_NO_ANSWER);
    EXPECT_EQ(errno, EAGAIN);

    nl_request big(RTM_GETLINK, 0, 2);
    link_query(big, 1);
    const std::string name(300, 'x');
    big.attr(IFLA_IFNAME, name.c_str(), name.size() + 1);
    errno = 0;
    EXPECT_EQ(nl_exchange(fd.get(), big, count), NL_REFUSED);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(calls, 0);
}

} // namespace
