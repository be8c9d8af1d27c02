#include "boot/common/boot_log.h"
#include "boot/server/entry_text.h"
#include "boot/server/host_database.h"
#include "boot/server/host_database_test_support.h"
#include "boot/server/host_table_reader.h"
#include "boot/server/tag_eval.h"
#include "boot/server/tag_values.h"
#include "platform/owners/owners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> entries_of(const std::string &file)
{
    file_owner fp(fmemopen(const_cast<char *>(file.data()), file.size(), "r"));
    std::vector<std::string> out;
    char buf[entry_buffer_size];
    int n;
    while ((n = read_entry(fp.get(), buf, sizeof buf)) >= 0)
        out.emplace_back(buf, n);
    return out;
}

std::string addr(struct in_addr a)
{
    return inet_ntoa(a);
}

// Parses one entry (with the database as template source); returns the
// entry or null, and what was logged.
host_entry *parse(const std::string &text, std::string *logged = nullptr)
{
    testing::internal::CaptureStderr();
    host_entry *e = parse_host_entry(text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    if (logged)
        *logged = err;
    if (e)
        e->linkcount = 1;
    return e;
}

using DatabaseTest = HostDatabaseTest;

} // namespace

TEST(EntryText, JoinsContinuationsSkipsCommentsAndKeepsQuotes)
{
    auto e = entries_of("# comment\n\n  host1:ht=1:\\\n\t# inner comment\n\t:ip=10.1.2.3:\n"
                        "host2:bf=\"a b:c\":hd=x\\:y:\nhost3:tag=1\\\nmore:\n");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], "host1:ht=1::ip=10.1.2.3:");
    EXPECT_EQ(e[1], "host2:bf=\"a b:c\":hd=x:y:");
    EXPECT_EQ(e[2], "host3:tag=1\nmore:");
}

TEST(EntryText, LongEntryIsCutAndTheRestReadAsAnotherEntry)
{
    std::string line = "h:" + std::string(2998, 'a') + "\n";
    auto e = entries_of(line);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].size(), 2047u);
    EXPECT_EQ(e[1], std::string(3000 - 2047, 'a'));
}

struct TagCase {
    const char *text;
    const char *error;   // expected message fragment, or null for success
    std::function<void(const host_entry *)> check;
};

class TagEvaluation : public DatabaseTest, public testing::WithParamInterface<TagCase> {};

TEST_P(TagEvaluation, GivesTheValueOrTheMessage)
{
    const TagCase &c = GetParam();
    std::string logged;
    host_entry *e = parse(c.text, &logged);
    if (c.error) {
        EXPECT_EQ(e, nullptr) << c.text;
        EXPECT_NE(logged.find(c.error), std::string::npos) << logged;
    } else {
        ASSERT_NE(e, nullptr) << c.text << ": " << logged;
        if (c.check)
            c.check(e);
    }
    if (e)
        free_host(e);
}

static const uint8_t ether1[6] = {0x08, 0x00, 0x20, 0x0a, 0x0b, 0x0c};

static void is_ether1(const host_entry *e)
{
    EXPECT_TRUE(has(e, F_HADDR));
    EXPECT_EQ(e->hw_type, 1);
    EXPECT_EQ(std::memcmp(e->hw_addr, ether1, 6), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TagEvaluation, testing::Values(
    TagCase{"n:ht=1:ha=0800200A0B0C:ip=10.1.2.3:", nullptr, [](const host_entry *e) {
        is_ether1(e);
        EXPECT_EQ(addr(e->ip_addr), "10.1.2.3");
    }},
    TagCase{"n:ht=1:ha=0800200A0B0C:ip=10.1.2.3", nullptr, [](const host_entry *e) {
        EXPECT_EQ(addr(e->ip_addr), "10.1.2.3");
    }},
    TagCase{"n:ha=08.00.20.0a.0b.0c:", nullptr, is_ether1},
    TagCase{"n:ha=0x08.0x00.0x20.0x0a.0x0b.0x0c:", nullptr, is_ether1},
    TagCase{"n:ha=\"08:00:20:0a:0b:0c\":", nullptr, is_ether1},
    TagCase{"n:ha=08:00:20:0a:0b:0c:", "symbol \"ha\": bad hardware address", nullptr},
    TagCase{"n:ha=0800200a0b0c:ht=6:", nullptr, [](const host_entry *e) {
        EXPECT_EQ(e->hw_type, 6);
        EXPECT_EQ(std::memcmp(e->hw_addr, ether1, 6), 0);
    }},
    TagCase{"n:ht=token-ring:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->hw_type, 6); }},
    TagCase{"n:ht=TR:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->hw_type, 6); }},
    TagCase{"n:ht=9:", "bad HW address type", nullptr},
    TagCase{"n:ht=010:", "bad HW address type", nullptr},
    TagCase{"n:ht=foo:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->hw_type, 0); }},
    TagCase{"n:ht=foo:ha=0800200a0b0c:", "Invalid addr type for HW addr parse", nullptr},
    TagCase{"n:bs:", nullptr, [](const host_entry *e) {
        EXPECT_TRUE(has(e, F_BOOTSIZE) && has(e, F_BOOTSIZE_AUTO));
    }},
    TagCase{"n:bs=auto:", nullptr, [](const host_entry *e) { EXPECT_TRUE(has(e, F_BOOTSIZE_AUTO)); }},
    TagCase{"n:bs=0x10:", nullptr, [](const host_entry *e) {
        EXPECT_EQ(e->bootfile_size, 16u);
        EXPECT_FALSE(has(e, F_BOOTSIZE_AUTO));
    }},
    TagCase{"n:ms=299:", "symbol \"ms\": bad value", nullptr},
    TagCase{"n:ms=1537:", "bad value", nullptr},
    TagCase{"n:ms=300:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->message_size, 300u); }},
    TagCase{"n:ms=1536:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->message_size, 1536u); }},
    TagCase{"n:ms@:", nullptr, [](const host_entry *e) { EXPECT_FALSE(has(e, F_MSG_SIZE)); }},
    TagCase{"n:td=tftpboot:", "symbol \"td\": bad pathname (need leading '/')", nullptr},
    TagCase{"n:td=/tftpboot:", nullptr, [](const host_entry *e) {
        EXPECT_STREQ(e->tftpdir->text, "/tftpboot");
    }},
    TagCase{"n:T129=\"abc\":", nullptr, [](const host_entry *e) {
        ASSERT_EQ(e->generic->length, 6u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->generic->data), 6),
                  std::string("\x81\x04" "abc\0", 6));
    }},
    TagCase{"n:T129=01.02.03:T0x81=010203:", nullptr, [](const host_entry *e) {
        const uint8_t want[] = {129, 3, 1, 2, 3, 129, 3, 1, 2, 3};
        ASSERT_EQ(e->generic->length, sizeof want);
        EXPECT_EQ(std::memcmp(e->generic->data, want, sizeof want), 0);
    }},
    TagCase{"n:T129=01.02.03", "symbol \"T129\": bad syntax", nullptr},
    // The tag's name in a message is cut to seven characters, and a number
    // past the signed range shows as its negative.
    TagCase{"n:T1234567=01.02.03", "symbol \"T123456\": bad syntax", nullptr},
    TagCase{"n:T4294967295=01.02.03", "symbol \"T-1\": bad syntax", nullptr},
    TagCase{"n:ex=/bin/true:", "symbol \"ex\": unknown symbol", nullptr},
    TagCase{"n:zz=1:", "unknown symbol", nullptr},
    TagCase{"n:bf:", "symbol \"bf\": bad syntax", nullptr},
    TagCase{"n:hn=1:", "bad syntax", nullptr},
    TagCase{"n:hn:", nullptr, [](const host_entry *e) { EXPECT_TRUE(sends_name(e)); }},
    TagCase{"n:ip=10.1.2.3.4:", "bad INET address", nullptr},
    TagCase{"n:ip=10.258:", nullptr, [](const host_entry *e) { EXPECT_EQ(addr(e->ip_addr), "10.0.1.2"); }},
    TagCase{"n:ip=10.1.258:", nullptr, [](const host_entry *e) { EXPECT_EQ(addr(e->ip_addr), "10.1.1.2"); }},
    TagCase{"n:ip=0x0a000001:", nullptr, [](const host_entry *e) { EXPECT_EQ(addr(e->ip_addr), "10.0.0.1"); }},
    TagCase{"n:to=-3600:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->time_offset, -3600); }},
    TagCase{"n:to=soon:", "bad longword value", nullptr},
    TagCase{"n:vm=rfc1048:", nullptr, [](const host_entry *e) {
        EXPECT_EQ(std::memcmp(e->vendor_magic, "\x63\x82\x53\x63", 4), 0);
    }},
    TagCase{"n:vm=auto:", nullptr, [](const host_entry *e) { EXPECT_FALSE(has(e, F_VM_COOKIE)); }},
    TagCase{"n:vm=weird:", "bad INET address", nullptr},
    TagCase{"n:ds=10.0.0.1, 10.0.0.2 10.0.0.3:", nullptr, [](const host_entry *e) {
        ASSERT_EQ(e->domain_server->addrcount, 3u);
        EXPECT_EQ(addr(e->domain_server->addr[2]), "10.0.0.3");
    }},
    TagCase{"n:ds=:", "symbol \"ds\": bad syntax", nullptr},
    TagCase{"n:bf=\"quoted:colon\":", nullptr, [](const host_entry *e) {
        EXPECT_STREQ(e->bootfile->text, "quoted:colon");
    }}));

TEST_F(DatabaseTest, TemplatesFillOnlyWhatTheEntryLacks)
{
    ASSERT_NE(add(".common:sm=255.255.255.0:gw=10.1.2.254:bf=boot:"), nullptr);
    host_entry *a = add("a:ip=10.1.2.5:tc=.common:");
    host_entry *b = add("b:ip=10.1.2.6:gw=10.1.2.1:tc=.common:");
    host_entry *c = add("c:ip=10.1.2.7:tc=.common:gw=10.1.2.1:bf@:");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(addr(a->subnet_mask), "255.255.255.0");
    EXPECT_EQ(addr(a->gateway->addr[0]), "10.1.2.254");
    EXPECT_EQ(addr(b->gateway->addr[0]), "10.1.2.1");
    EXPECT_EQ(addr(c->gateway->addr[0]), "10.1.2.1");
    EXPECT_FALSE(has(c, F_BOOTFILE));
    EXPECT_EQ(a->bootfile, find_host_by_name(".common")->bootfile); // shared, not copied
}

TEST_F(DatabaseTest, MissingTemplateIsLoggedAndTheEntryStays)
{
    testing::internal::CaptureStderr();
    host_entry *e = parse_host_entry("x:tc=.later:ip=10.0.0.9:");
    std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(logged.find("can't find tc=\".later\""), std::string::npos);
    e->linkcount = 1;
    free_host(e);
}

TEST_F(DatabaseTest, HardwareAddressOncePerSubnet)
{
    host_entry *a = add("a:ha=0800200a0b0c:ip=10.1.2.3:sm=255.255.255.0:");
    host_entry *b = add("b:ha=0800200a0b0c:ip=10.1.3.3:sm=255.255.255.0:");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(find_host_by_hwaddr(1, ether1), b); // the newest answers
    EXPECT_EQ(add("c:ha=0800200a0b0c:ip=10.1.3.9:sm=255.255.255.0:"), nullptr);
    EXPECT_NE(last_log.find("duplicate Ethernet address: 08:00:20:0A:0B:0C"), std::string::npos);
    EXPECT_EQ(find_host_by_name("c"), nullptr);
    EXPECT_EQ(add("d:ha=0800200a0b0c:ip=10.1.4.3:sm=255.255.0.0:"), nullptr); // masks differ
}

TEST_F(DatabaseTest, SameIpAddressTwiceFindsTheLaterOne)
{
    add("a:ip=10.1.2.3:");
    host_entry *b = add("b:ip=10.1.2.3:");
    in_addr ip{};
    inet_aton("10.1.2.3", &ip);
    EXPECT_EQ(find_host_by_ip(ip), b);
}

TEST_F(DatabaseTest, AddressWithoutTypeIsNotIndexed)
{
    host_entry *e = add("a:ht=1:ha=0800200a0b0c:ht@:ip=10.1.2.3:");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(find_host_by_hwaddr(1, ether1), nullptr);
}

TEST_F(DatabaseTest, ClassMasksAreDerived)
{
    EXPECT_EQ(addr(add("a:ip=10.1.2.3:")->subnet_mask), "255.0.0.0");
    EXPECT_EQ(addr(add("b:ip=172.16.2.3:")->subnet_mask), "255.255.0.0");
    EXPECT_EQ(addr(add("c:ip=192.168.2.3:")->subnet_mask), "255.255.255.0");
    EXPECT_FALSE(has(add("d:ip=224.0.0.9:"), F_SUBNET_MASK));
    EXPECT_NE(last_log.find("can not get netmask for d"), std::string::npos);
}

TEST(Hash, CodeAndIterationOrder)
{
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(hash_Code(bytes, 3), (1u * 2 + 2) * 2 + 3);
    EXPECT_EQ(hash_Code(bytes, 0), 0u);
    hash_tbl *t = hash_Create(257);
    int a = 1, b = 2, c = 3;
    auto never = [](const void *, const void *) { return 0; };
    hash_Insert(t, 5, never, nullptr, &a);
    hash_Insert(t, 5, never, nullptr, &b);
    hash_Insert(t, 3, never, nullptr, &c);
    std::vector<int> order;
    for (void *p = hash_First(t); p; p = hash_Next(t))
        order.push_back(*static_cast<int *>(p));
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(hash_Create(0), nullptr);
    hash_Clear(t, [](void *) {});
    EXPECT_EQ(hash_First(t), nullptr);
    free(t);
}

// Everything after the header and legend.
static std::string dumped_entries()
{
    std::string all = dump_text();
    size_t at = all.find("generic option tag n\n\n");
    return all.substr(at + 22);
}

TEST_F(DatabaseTest, DumpHeaderAndLegend)
{
    progname = "hostcfgd";
    std::string all = dump_text("/tmp/d", 0);
    std::string header = "\n# hostcfgd 2.4.3\n# /tmp/d: dump of bootp server database.\n# Dump taken ";
    EXPECT_EQ(all.substr(0, header.size()), header);
    size_t legend = all.find("#\n# Legend:");
    ASSERT_NE(legend, std::string::npos);
    EXPECT_EQ(all.size() - legend, 1002u); // no entries: the legend and its empty line
}

TEST_F(DatabaseTest, DumpWritesEveryFieldInOrder)
{
    add("h1:ht=1:ha=0800200a0b0c:ip=10.1.2.3:sm=255.255.255.0:gw=10.1.2.1,10.1.2.2:"
        "bf=vmunix:bs=auto:hn:vm=cmu:T1=00:to=-60:");
    std::string e = dumped_entries();
    EXPECT_EQ(e, "h1:\\\n\t:bf=vmunix:\\\n\t:bs=auto:\\\n\t:gw=10.1.2.1, 10.1.2.2:"
                 "\\\n\t:hn:\\\n\t:ht=1:ha=\"08:00:20:0A:0B:0C\":\\\n\t:ip=10.1.2.3:"
                 "\\\n\t:sm=255.255.255.0:\\\n\t:to=-60:\\\n\t:vm=cmu:"
                 "\\\n\t:T1=00:\n");
}

TEST_F(DatabaseTest, DumpOfGenericBytesSkipsPadsAndFlagsJunk)
{
    host_entry *e = add("g:ip=10.9.9.9:");
    const uint8_t bytes[] = {0, 7, 2, 1, 2};
    e->generic = new_shared_bytes(bytes, sizeof bytes);
    set_flag(e, F_GENERIC, true);
    EXPECT_NE(dumped_entries().find(":T7=01.02:\n"), std::string::npos);
    release(e->generic);
    const uint8_t junk[] = {7, 9, 1};
    e->generic = new_shared_bytes(junk, sizeof junk);
    EXPECT_NE(dumped_entries().find(" #junk in generic! :\n"), std::string::npos);
}

TEST_F(DatabaseTest, DumpReadBackGivesTheSameEntries)
{
    add(".t:sm=255.255.0.0:ds=10.0.0.53:hd=/export:T200=\"x y\":mw=5:ms=1024:");
    add("a:tc=.t:ht=ether:ha=0800200a0b0c:ip=10.1.0.5:bf=boot:bs=12:ts=10.0.0.7:");
    add("b:tc=.t:ip=10.1.0.6:hn:sa=10.1.0.1:sw=10.1.0.2:ra=10.1.0.3:dn=lab:rp=/r:df=/d:ef=/e:"
        "yd=nis:ys=10.0.0.8:nt=10.0.0.9:lg=10.0.0.10:lp=10.0.0.11:cs=10.0.0.12:im=10.0.0.13:"
        "ns=10.0.0.14:rl=10.0.0.15:td=/tftp:vm=1.2.3.4:");
    std::string first = dumped_entries();

    char path[] = "/tmp/hostcfgd-test-XXXXXX";
    unique_fd fd(mkstemp(path));
    std::string all = dump_text();
    ASSERT_EQ(write(fd.get(), all.data(), all.size()), static_cast<ssize_t>(all.size()));
    fd.reset();
    host_table_path = path;
    testing::internal::CaptureStderr();
    load_host_table(1);
    testing::internal::GetCapturedStderr();
    unlink(path);
    EXPECT_EQ(dumped_entries(), first);
}

TEST(EntryText, EntriesKnowTheLineTheyBeginOnAndAnOpenQuoteEndsItsLine)
{
    std::string file = "# comment\n"
                       "a:ip=10.0.0.1:\n"
                       "\n"
                       "b:ht=1:\\\n"
                       "\t# inner comment\n"
                       "\t:ip=10.0.0.2:\n"
                       "c:bf=\"open:ip=10.0.0.3:\n"
                       "d:ip=10.0.0.4:\n";
    file_owner fp(fmemopen(file.data(), file.size(), "r"));
    char buf[entry_buffer_size];
    entry_position where;
    std::vector<std::pair<int, std::string>> got;
    int n;
    while ((n = read_entry(fp.get(), buf, sizeof buf, &where)) >= 0)
        got.emplace_back(where.line, std::string(buf, n));
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {2, "a:ip=10.0.0.1:"},
                       {4, "b:ht=1::ip=10.0.0.2:"},
                       {7, "c:bf=\"open:ip=10.0.0.3:"},
                       {8, "d:ip=10.0.0.4:"},
                   }));
}

// A table with one fault a line: each problem names the line its entry
// begins on, the entry is refused, and the good entries around it stay.
TEST_F(DatabaseTest, EveryFaultIsReportedWithItsLineAndRefusesItsEntry)
{
    struct Fault {
        const char *entry;
        const char *message;   // after "t:<line>: "
    } faults[] = {
        {"ha1:ha=08:00:20:0a:0b:0c:", "in entry named \"ha1\", symbol \"ha\": bad hardware address"},
        {"ip1:ip=10.1.2.300:", "in entry named \"ip1\", symbol \"ip\": bad INET address"},
        {"ip2:ip=10.1.70000:", "in entry named \"ip2\", symbol \"ip\": bad INET address"},
        {"ip3:ip=10.1.2.3x:", "in entry named \"ip3\", symbol \"ip\": bad INET address"},
        {"ds1:ds=10.0.0.1,10.0.0.300:", "in entry named \"ds1\", symbol \"ds\": bad INET address"},
        {"bs1:bs=abc:", "in entry named \"bs1\", symbol \"bs\": bad value"},
        {"bs2:bs=12k:", "in entry named \"bs2\", symbol \"bs\": bad value"},
        {"mw1:mw=4294967296:", "in entry named \"mw1\", symbol \"mw\": bad value"},
        {"ms1:ms=0x:", "in entry named \"ms1\", symbol \"ms\": bad value"},
        {"ht1:ht=1x:", "in entry named \"ht1\", symbol \"ht\": bad HW address type"},
        {"to1:to=12abc:", "in entry named \"to1\", symbol \"to\": bad longword value"},
        {"to2:to=9999999999:", "in entry named \"to2\", symbol \"to\": bad longword value"},
        {"vm1:vm=99.130.83.300:", "in entry named \"vm1\", symbol \"vm\": bad INET address"},
        {"gen1:T=01:", "in entry named \"gen1\", symbol \"T0\": bad syntax"},
        {"blank1 ht=1 ha=0800200a0b0c ip=10.1.2.9", "in entry named \"blank1\", symbol \"ht\": bad syntax"},
        {"blank2:ip=10.1.2.9 sm=255.255.255.0:", "in entry named \"blank2\", symbol \"ip\": bad syntax"},
        {"blank3:bf=kernel hd=/boot:", "in entry named \"blank3\", symbol \"bf\": bad syntax"},
        {"tag1:zz=1:", "in entry named \"tag1\", symbol \"zz\": unknown symbol"},
        {"quote1:bf=\"kernel:ip=10.1.2.9:", "in entry named \"quote1\", symbol \"bf\": unterminated quote"},
    };
    std::string file = "good1:ip=10.1.2.1:\n";
    std::vector<std::string> want;
    int line = 1;
    for (const Fault &f : faults) {
        file += std::string(f.entry) + "\n";
        want.push_back("t:" + std::to_string(++line) + ": " + f.message);
    }
    // An entry over three lines is named by its first; the one after it
    // is still read.
    file += "multi:ip=10.1.2.2:\\\n\t:sm=255.255.255.0:\\\n\t:gw=10.1.2.1 10.1.2.500:\ngood2:ip=10.1.2.3:\n";
    want.push_back("t:" + std::to_string(line + 1) + ": in entry named \"multi\", symbol \"gw\": bad INET address");

    file_owner in(fmemopen(file.data(), file.size(), "r"));
    char *out = nullptr;
    size_t out_len = 0;
    file_owner report(open_memstream(&out, &out_len));
    table_reading reading;
    reading.path = "t";
    reading.report_to = report.get();
    read_host_table(in.get(), reading);
    report.reset();
    malloc_owner<char> owned(out);

    std::vector<std::string> lines;
    std::string text(out, out_len);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(lines, want);
    EXPECT_EQ(reading.entries, static_cast<int>(std::size(faults)) + 3);
    EXPECT_EQ(reading.refused, static_cast<int>(std::size(faults)) + 1);
    EXPECT_NE(find_host_by_name("good1"), nullptr);
    EXPECT_NE(find_host_by_name("good2"), nullptr);
    EXPECT_EQ(find_host_by_name("quote1"), nullptr);
}

// Values that read the same as before: the forms an address and a number
// may take within range.
INSTANTIATE_TEST_SUITE_P(InRange, TagEvaluation, testing::Values(
    TagCase{"n:ip=255.255.255.255:", nullptr, [](const host_entry *e) {
        EXPECT_EQ(addr(e->ip_addr), "255.255.255.255");
    }},
    TagCase{"n:ip=10.65535:", nullptr, [](const host_entry *e) { EXPECT_EQ(addr(e->ip_addr), "10.0.255.255"); }},
    TagCase{"n:ip=4294967295 :", nullptr, [](const host_entry *e) {
        EXPECT_EQ(addr(e->ip_addr), "255.255.255.255");
    }},
    TagCase{"n:mw=4294967295:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->min_wait, 4294967295u); }},
    TagCase{"n:to=-2147483648:", nullptr, [](const host_entry *e) { EXPECT_EQ(e->time_offset, INT32_MIN); }},
    TagCase{"n:bf=\"my kernel\":hd=a b:", nullptr, [](const host_entry *e) {
        EXPECT_STREQ(e->bootfile->text, "my kernel");
        EXPECT_STREQ(e->homedir->text, "a b");
    }}));
