// The line reader: keyword table, value kinds and their messages, first
// value wins, and whole files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "ssh/common/log.h"
#include "ssh/sign/client_config_internal.h"
#include "ssh/sign/test_support.h"

namespace {

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture_logs();
        init_client_options(&o);
    }
    void TearDown() override
    {
        free_client_options(&o);
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    std::string line(const std::string &text, int active = 1) { return run_line(&o, text, &active); }
    const std::string &tmp()
    {
        if (dir.empty())
            dir = temp_dir();
        return dir;
    }
    struct client_options o;
    std::string dir;
};

std::vector<std::string> words(const char *list)
{
    std::istringstream in(list);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Every keyword, by the kind of value it takes.
const struct {
    config_kind kind;
    const char *keywords;
} keyword_kinds[] = {
    {KIND_FLAG, "forwardagent forwardx11 forwardx11trusted exitonforwardfailure gatewayports useprivilegedport "
                "passwordauthentication kbdinteractiveauthentication pubkeyauthentication dsaauthentication "
                "hostbasedauthentication challengeresponseauthentication skeyauthentication tisauthentication "
                "identitiesonly batchmode checkhostip compression tcpkeepalive keepalive clearallforwardings "
                "enablehostsigner nohostauthenticationforlocalhost hashknownhosts permitlocalcommand visualhostkey "
                "proxyusefdpass canonicalizefallbacklocal streamlocalbindunlink"},
    {KIND_CHOICE, "addkeystoagent stricthostkeychecking verifyhostkeydns updatehostkeys addressfamily controlmaster "
                  "tunnel requesttty canonicalizehostname"},
    {KIND_TEXT, "smartcarddevice pkcs11provider xauthlocation kbdinteractivedevices identityagent hostname "
                "hostkeyalias user preferredauthentications bindaddress bindinterface controlpath revokedhostkeys "
                "ignoreunknown"},
    {KIND_REST, "proxycommand localcommand remotecommand versionaddendum"},
    {KIND_INT, "port connectionattempts numberofpasswordprompts serveralivecountmax canonicalizemaxdots"},
    {KIND_TIME, "forwardx11timeout connecttimeout serveraliveinterval"},
    {KIND_ALGS, "ciphers macs kexalgorithms hostkeyalgorithms hostbasedkeytypes pubkeyacceptedkeytypes"},
    {KIND_FILE_LIST, "identityfile identityfile2 certificatefile globalknownhostsfile userknownhostsfile"},
    {KIND_FORWARD, "localforward remoteforward dynamicforward"},
    {KIND_SPECIAL, "host match include escapechar syslogfacility loglevel rekeylimit sendenv controlpersist "
                   "tunneldevice ipqos canonicaldomains canonicalizepermittedcnames streamlocalbindmask "
                   "fingerprinthash proxyjump"},
    {KIND_IGNORE, "protocol"},
    {KIND_DEPRECATED, "cipher fallbacktorsh globalknownhostsfile2 rhostsauthentication userknownhostsfile2 useroaming "
                      "usersh hpndisabled hpnbuffersize tcprcvbufpoll tcprcvbuf"},
    {KIND_UNSUPPORTED, "afstokenpassing kerberosauthentication kerberostgtpassing gssapiauthentication "
                       "gssapidelegatecredentials rsaauthentication rhostsrsaauthentication compressionlevel "
                       "noneenabled noneswitch"},
};

// What a line with the keyword alone ends with, by kind.
std::string missing_message(config_kind kind)
{
    switch (kind) {
    case KIND_FLAG:
    case KIND_CHOICE: return "FATAL: test.conf line 7: missing argument.";
    case KIND_TEXT:
    case KIND_REST:
    case KIND_ALGS: return "FATAL: test.conf line 7: Missing argument.";
    case KIND_INT: return "FATAL: test.conf line 7: integer value missing.";
    case KIND_TIME: return "FATAL: test.conf line 7: missing time value.";
    default: return "";
    }
}

TEST_F(ReaderTest, EveryKeywordHasItsKindAndMissingValueMessage)
{
    size_t total = 0;
    for (const auto &k : keyword_kinds) {
        for (const auto &w : words(k.keywords)) {
            total++;
            const config_keyword *kw = config_keyword_lookup(w.c_str());
            ASSERT_NE(kw, nullptr) << w;
            EXPECT_EQ(kw->kind, k.kind) << w;
            std::string expect = missing_message(k.kind);
            if (!expect.empty()) {
                // Upper case works as well: keywords are compared lower-cased.
                std::string upper = w;
                for (char &c : upper)
                    c = (char)toupper((unsigned char)c);
                EXPECT_EQ(line(upper), expect) << w;
            }
        }
    }
    EXPECT_EQ(total, config_keyword_count);
}

TEST_F(ReaderTest, DeprecatedUnsupportedAndIgnoredKeywordsAreAccepted)
{
    EXPECT_EQ(line("Protocol 1,2 whatever"), "");
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(line("Cipher blowfish"), "");
    EXPECT_TRUE(logged_line("test.conf line 7: Deprecated option \"cipher\""));
    EXPECT_EQ(line("GSSAPIAuthentication yes"), "");
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().back().level, SYSLOG_LEVEL_ERROR);
    EXPECT_EQ(logged().back().text, "test.conf line 7: Unsupported option \"gssapiauthentication\"");
}

TEST_F(ReaderTest, UnknownKeywordIsBadUnlessIgnored)
{
    EXPECT_EQ(line("EnableHostSignr yes"), "BAD");
    EXPECT_TRUE(logged_line("test.conf: line 7: Bad configuration option: enablehostsignr"));
    EXPECT_EQ(line("IgnoreUnknown Foo*,enablehostsign?"), "");
    EXPECT_EQ(line("FooBar 1 2 3"), "");
    EXPECT_TRUE(logged_line("test.conf line 7: Ignored unknown option \"foobar\""));
    EXPECT_EQ(line("enablehostsignr yes"), "");
    EXPECT_EQ(line("other x"), "BAD");
}

TEST_F(ReaderTest, BlankCommentAndEmptyLinesAreAccepted)
{
    for (const char *l : {"", "\n", "   \t\r\n", "# EnableHostSigner yes", "   #x", "=", "\"unterminated"})
        EXPECT_EQ(line(l), "") << l;
    EXPECT_EQ(o.enable_hostsigner, -1);
    EXPECT_EQ(line("port 22 \f\t\r\n"), "");
    EXPECT_EQ(o.port, 22);
}

// Lines of every value kind: accepted ("") or the fatal message.
const struct {
    const char *line;
    const char *outcome;
} value_cases[] = {
    {"EnableHostSigner yes", ""},
    {"enablehostsigner=TRUE", ""},
    {"  enablehostsigner = no  \r\n", ""},
    {"enablehostsigner maybe", "FATAL: test.conf line 7: unsupported option \"maybe\"."},
    {"enablehostsigner yes no", "FATAL: test.conf line 7: garbage at end of line; \"no\"."},
    {"port 22 23 24", "FATAL: test.conf line 7: garbage at end of line; \"23 24\"."},
    {"port x", "FATAL: test.conf line 7: integer value invalid."},
    {"port -1", "FATAL: test.conf line 7: integer value too small."},
    {"port 99999999999", "FATAL: test.conf line 7: integer value too large."},
    {"stricthostkeychecking accept-new", ""},
    {"stricthostkeychecking sometimes", "FATAL: test.conf line 7: unsupported option \"sometimes\"."},
    {"controlmaster autoask", ""},
    {"tunnel point-to-point", ""},
    {"requesttty force", ""},
    {"addkeystoagent confirm", ""},
    {"connecttimeout 1h30m", ""},
    {"connecttimeout 5x", "FATAL: test.conf line 7: invalid time value."},
    {"ciphers aes128-ctr,aes256-ctr", ""},
    {"ciphers -whatever*", ""},
    {"ciphers +bogus", "FATAL: test.conf line 7: Bad SSH2 cipher spec '+bogus'."},
    {"macs hmac-sha2-256,bogus", "FATAL: test.conf line 7: Bad SSH2 Mac spec 'hmac-sha2-256,bogus'."},
    {"kexalgorithms bogus", "FATAL: test.conf line 7: Bad SSH2 KexAlgorithms 'bogus'."},
    {"hostkeyalgorithms +ssh-ed25519", ""},
    {"pubkeyacceptedkeytypes bogus", "FATAL: test.conf line 7: Bad key types 'bogus'."},
    {"hostbasedkeytypes", "FATAL: test.conf line 7: Missing argument."},
    {"escapechar ab", "FATAL: test.conf line 7: Bad escape character."},
    {"escapechar ^1", "FATAL: test.conf line 7: Bad escape character."},
    {"escapechar", "FATAL: test.conf line 7: Bad escape character."},
    {"syslogfacility LOCAL3", ""},
    {"syslogfacility kernel", "FATAL: test.conf line 7: unsupported log facility 'kernel'"},
    {"syslogfacility", "FATAL: test.conf line 7: unsupported log facility '<NONE>'"},
    {"loglevel DEBUG3", ""},
    {"loglevel loud", "FATAL: test.conf line 7: unsupported log level 'loud'"},
    {"rekeylimit default none", ""},
    {"rekeylimit 15", "FATAL: test.conf line 7: RekeyLimit too small"},
    {"rekeylimit lots", "FATAL: test.conf line 7: Bad number 'lots': Invalid argument"},
    {"rekeylimit 1G soon", "FATAL: test.conf line 7: invalid time value."},
    {"rekeylimit", "FATAL: test.conf line 7: Missing argument."},
    {"sendenv \"A=B\"", "FATAL: test.conf line 7: Invalid environment name."},
    {"controlpersist 10m", ""},
    {"controlpersist maybe", "FATAL: test.conf line 7: Bad ControlPersist argument."},
    {"controlpersist", "FATAL: test.conf line 7: Missing ControlPersist argument."},
    {"tunneldevice any:3", ""},
    {"tunneldevice x", "FATAL: test.conf line 7: Bad tun device."},
    {"ipqos af21 cs1", ""},
    {"ipqos lowdelay bogus", "FATAL: test.conf line 7: Bad IPQoS value: bogus"},
    {"canonicaldomains a.example b.example", ""},
    {"canonicaldomains ok.example -bad", "FATAL: test.conf line 7: domain name \"-bad\" starts with invalid character"},
    {"canonicalizepermittedcnames *.a.example:*.b.example *", ""},
    {"canonicalizepermittedcnames nocolon", "FATAL: test.conf line 7: Invalid permitted CNAME \"nocolon\""},
    {"canonicalizepermittedcnames a:", "FATAL: test.conf line 7: Invalid permitted CNAME \"a:\""},
    {"streamlocalbindmask 0177", ""},
    {"streamlocalbindmask 8", "FATAL: test.conf line 7: Bad mask."},
    {"streamlocalbindmask 1000", "FATAL: test.conf line 7: Bad mask."},
    {"streamlocalbindmask", "FATAL: test.conf line 7: Missing StreamLocalBindMask argument."},
    {"fingerprinthash MD5", ""},
    {"fingerprinthash sha3", "FATAL: test.conf line 7: Invalid hash algorithm \"sha3\"."},
    {"fingerprinthash", "FATAL: test.conf line 7: Missing argument."},
    {"proxyjump ssh://h/path", "FATAL: test.conf line 7: Invalid ProxyJump \"ssh://h/path\""},
    {"proxyjump a,,b", "FATAL: test.conf line 7: Invalid ProxyJump \"a,,b\""},
    {"proxyjump h:0", "FATAL: test.conf line 7: Invalid ProxyJump \"h:0\""},
    {"versionaddendum", "FATAL: test.conf line 7: Missing argument."},
    {"versionaddendum a\rb", "FATAL: test.conf line 7: Invalid argument"},
    {"identityfile", "FATAL: test.conf line 7: Missing argument."},
    {"localforward", "FATAL: test.conf line 7: Missing port argument."},
    {"localforward 8080", "FATAL: test.conf line 7: Missing target argument."},
    {"localforward 8080 host:0", "FATAL: test.conf line 7: Bad forwarding specification."},
    {"localforward 0 host:22", "FATAL: test.conf line 7: Bad forwarding specification."},
    {"localforward 8080 host", "FATAL: test.conf line 7: Bad forwarding specification."},
    {"localforward 8080 [::1:22", "FATAL: test.conf line 7: Bad forwarding specification."},
    {"localforward 1:2:3 4:5", "FATAL: test.conf line 7: Bad forwarding specification."},
    {"localforward 8080 host:22 extra", "FATAL: test.conf line 7: garbage at end of line; \"extra\"."},
    {"dynamicforward host:1:2", "FATAL: test.conf line 7: Bad forwarding specification."},
    {"remoteforward 0 host:22", ""},
    {"remoteforward 9000", ""},
};

TEST_F(ReaderTest, ValueKindsAcceptOrEndWithTheirMessage)
{
    for (const auto &c : value_cases) {
        free_client_options(&o);
        EXPECT_EQ(line(c.line), c.outcome) << c.line;
        // An inactive block checks the value just the same.
        free_client_options(&o);
        EXPECT_EQ(line(c.line, 0), c.outcome) << "inactive: " << c.line;
    }
}

TEST_F(ReaderTest, LongForwardingNamesAndSocketPaths)
{
    std::string path103 = "/" + std::string(102, 's'), path104 = "/" + std::string(103, 's');
    EXPECT_EQ(line("localforward " + path103 + " host:22"), "");
    EXPECT_EQ(line("localforward " + path104 + " host:22"), "FATAL: test.conf line 7: Bad forwarding specification.");
    // The two words are joined into 256 bytes: longer text is cut, so a
    // target port beyond the cut is lost.
    std::string host = std::string(250, 'h');
    EXPECT_EQ(line("localforward 8080 " + host + ":22"), "FATAL: test.conf line 7: Bad forwarding specification.");
}

TEST_F(ReaderTest, StoredValues)
{
    const struct {
        const char *line;
        std::function<bool(const client_options &)> check;
    } cases[] = {
        {"EnableHostSigner TRUE", [](auto &x) { return x.enable_hostsigner == 1; }},
        {"stricthostkeychecking accept-new", [](auto &x) { return x.strict_host_key_checking == 1; }},
        {"stricthostkeychecking ask", [](auto &x) { return x.strict_host_key_checking == 3; }},
        {"requesttty no", [](auto &x) { return x.request_tty == 1; }},
        {"tunnel ethernet", [](auto &x) { return x.tun_open == 2; }},
        {"dsaauthentication no", [](auto &x) { return x.pubkey_authentication == 0; }},
        {"tisauthentication yes", [](auto &x) { return x.challenge_response_authentication == 1; }},
        {"keepalive no", [](auto &x) { return x.tcp_keep_alive == 0; }},
        {"smartcarddevice /lib/p11.so", [](auto &x) { return strcmp(x.pkcs11_provider, "/lib/p11.so") == 0; }},
        {"connecttimeout 1h30m", [](auto &x) { return x.connection_timeout == 5400; }},
        {"serveraliveinterval none", [](auto &x) { return x.server_alive_interval == -1; }},
        {"escapechar none", [](auto &x) { return x.escape_char == SSH_ESCAPECHAR_NONE; }},
        {"escapechar ^A", [](auto &x) { return x.escape_char == 1; }},
        {"escapechar ^", [](auto &x) { return x.escape_char == '^'; }},
        {"rekeylimit 1G 1h", [](auto &x) { return x.rekey_limit == (1LL << 30) && x.rekey_interval == 3600; }},
        {"controlpersist 10m", [](auto &x) { return x.control_persist == 1 && x.control_persist_timeout == 600; }},
        {"controlpersist false", [](auto &x) { return x.control_persist == 0; }},
        {"tunneldevice 1:2", [](auto &x) { return x.tun_local == 1 && x.tun_remote == 2; }},
        {"ipqos af21", [](auto &x) { return x.ip_qos_interactive == 0x48 && x.ip_qos_bulk == 0x48; }},
        {"fingerprinthash md5", [](auto &x) { return x.fingerprint_hash == 0; }},
        {"sendenv LANG LC_*", [](auto &x) { return x.num_send_env == 2 && strcmp(x.send_env[1], "LC_*") == 0; }},
        {"canonicalizepermittedcnames *.A.example:*.B.example",
         [](auto &x) {
             return x.num_permitted_cnames == 1 && strcmp(x.permitted_cnames[0].source_list, "*.a.example") == 0 &&
                    strcmp(x.permitted_cnames[0].target_list, "*.b.example") == 0;
         }},
        {"proxycommand = ssh -W %h:%p gw", [](auto &x) { return strcmp(x.proxy_command, "ssh -W %h:%p gw") == 0; }},
        {"versionaddendum NONE", [](auto &x) { return strcmp(x.version_addendum, "") == 0; }},
        {"proxyjump first,me@last:2222",
         [](auto &x) {
             return strcmp(x.jump_user, "me") == 0 && strcmp(x.jump_host, "last") == 0 && x.jump_port == 2222 &&
                    strcmp(x.jump_extra, "first") == 0 && strcmp(x.proxy_command, "none") == 0;
         }},
        {"proxyjump ssh://u@[::1]:2200", [](auto &x) { return strcmp(x.jump_host, "::1") == 0 && x.jump_port == 2200; }},
        {"globalknownhostsfile /a /b", [](auto &x) { return x.num_system_hostfiles == 2; }},
        {"localforward [::1]:8080 [fe80::1]:22",
         [](auto &x) {
             return x.num_local_forwards == 1 && strcmp(x.local_forwards[0].listen_host, "::1") == 0 &&
                    x.local_forwards[0].listen_port == 8080 &&
                    strcmp(x.local_forwards[0].connect_host, "fe80::1") == 0 && x.local_forwards[0].connect_port == 22;
         }},
        {"localforward /tmp/l.sock /tmp/t.sock",
         [](auto &x) {
             return x.num_local_forwards == 1 && strcmp(x.local_forwards[0].listen_path, "/tmp/l.sock") == 0 &&
                    strcmp(x.local_forwards[0].connect_path, "/tmp/t.sock") == 0;
         }},
        {"dynamicforward 1080",
         [](auto &x) {
             return x.num_local_forwards == 1 && strcmp(x.local_forwards[0].connect_host, "socks") == 0;
         }},
        {"remoteforward localhost:9000",
         [](auto &x) { return x.num_remote_forwards == 1 && x.remote_forwards[0].listen_port == 9000; }},
    };
    for (const auto &c : cases) {
        free_client_options(&o);
        ASSERT_EQ(line(c.line), "") << c.line;
        EXPECT_TRUE(c.check(o)) << c.line;
    }
}

TEST_F(ReaderTest, FirstValueWins)
{
    EXPECT_EQ(line("enablehostsigner no"), "");
    EXPECT_EQ(line("enablehostsigner yes"), "");
    EXPECT_EQ(o.enable_hostsigner, 0);
    line("fingerprinthash md5");
    line("fingerprinthash sha256");
    EXPECT_EQ(o.fingerprint_hash, 0);
    line("proxyjump gw");
    line("proxycommand nc %h %p");
    EXPECT_STREQ(o.proxy_command, "none");
    line("globalknownhostsfile /a");
    line("globalknownhostsfile /b /c");
    EXPECT_EQ(o.num_system_hostfiles, 1u);
    line("sendenv A");
    line("sendenv B");
    EXPECT_EQ(o.num_send_env, 2);
}

TEST_F(ReaderTest, LastValueWinsForTheNamedExceptions)
{
    line("streamlocalbindmask 0177");
    line("streamlocalbindmask 0077", 0);  // even in an inactive block
    EXPECT_EQ(o.fwd_opts.streamlocal_bind_mask, 0077u);
    line("tunneldevice 1");
    line("tunneldevice 2:3");
    line("tunneldevice 4", 0);
    EXPECT_EQ(o.tun_local, 2);
    EXPECT_EQ(o.tun_remote, 3);
    line("ipqos ef");
    line("ipqos cs1 cs2");
    EXPECT_EQ(o.ip_qos_interactive, 0x20);
    EXPECT_EQ(o.ip_qos_bulk, 0x40);
    line("syslogfacility local1", 0);  // taken even in an inactive block
    line("syslogfacility local2");
    EXPECT_EQ(o.log_facility, SYSLOG_FACILITY_LOCAL1);
}

TEST_F(ReaderTest, InactiveBlockStoresNothing)
{
    for (const char *l : {"enablehostsigner yes", "port 22", "user x", "identityfile /k", "localforward 1 h:2",
                          "sendenv A", "globalknownhostsfile /a", "proxyjump gw", "canonicaldomains a.example"})
        EXPECT_EQ(line(l, 0), "") << l;
    EXPECT_EQ(o.enable_hostsigner, -1);
    EXPECT_EQ(o.port, -1);
    EXPECT_EQ(o.user, nullptr);
    EXPECT_EQ(o.num_identity_files, 0);
    EXPECT_EQ(o.num_local_forwards, 0);
    EXPECT_EQ(o.num_send_env, 0);
    EXPECT_EQ(o.num_system_hostfiles, 0u);
    EXPECT_EQ(o.jump_host, nullptr);
    EXPECT_EQ(o.num_canonical_domains, 0);
}

TEST_F(ReaderTest, ListsDropDuplicatesAndStopAtTheirLimits)
{
    line("identityfile ~/.ssh/a");
    line("identityfile ~/.ssh/a");
    EXPECT_EQ(o.num_identity_files, 1);
    EXPECT_TRUE(logged_line("add_identity_file: ignoring duplicate key ~/.ssh/a"));
    add_identity_file(&o, nullptr, "~/.ssh/a", SSHCONF_USERCONF);  // other mark: kept
    EXPECT_EQ(o.num_identity_files, 2);
    line("localforward 8080 h:22");
    line("localforward 8080 h:22");
    EXPECT_EQ(o.num_local_forwards, 1);

    for (int i = o.num_identity_files; i < SSH_MAX_IDENTITY_FILES; i++)
        ASSERT_EQ(line("identityfile /k" + std::to_string(i)), "");
    EXPECT_EQ(line("identityfile /one-more"),
              "FATAL: test.conf line 7: Too many identity files specified (max 100).");
    for (int i = 0; i < SSH_MAX_CERTIFICATE_FILES; i++)
        ASSERT_EQ(line("certificatefile /c" + std::to_string(i)), "");
    EXPECT_EQ(line("certificatefile /one-more"),
              "FATAL: test.conf line 7: Too many certificate files specified (max 100).");

    std::string files = "userknownhostsfile";
    for (int i = 0; i <= SSH_MAX_HOSTS_FILES; i++)
        files += " /k" + std::to_string(i);
    EXPECT_EQ(line(files), "FATAL: test.conf line 7: too many authorized keys files.");

    std::string domains = "canonicaldomains";
    for (int i = 0; i <= MAX_CANON_DOMAINS; i++)
        domains += " d" + std::to_string(i) + ".example";
    EXPECT_EQ(line(domains), "FATAL: test.conf line 7: too many hostname suffixes.");

    std::string env = "sendenv";
    for (int i = 0; i <= MAX_SEND_ENV; i++)
        env += " V" + std::to_string(i);
    EXPECT_EQ(line(env), "FATAL: test.conf line 7: too many send env.");
}

TEST_F(ReaderTest, PrivilegedLocalForwardNeedsRoot)
{
    std::string expect = getuid() == 0 ? "" : "FATAL: Privileged ports can only be forwarded by root.";
    EXPECT_EQ(line("localforward 80 h:22"), expect);
    EXPECT_EQ(line("remoteforward 80 h:22"), "");
    EXPECT_EQ(line("localforward /tmp/x.sock h:22"), "");
}

TEST_F(ReaderTest, FileWithBadLinesIsReadToTheEndThenFatal)
{
    std::string path = write_file(tmp(), "conf", "bogus1 x\nPort 2222\nbogus2\nEnableHostSigner yes\n");
    EXPECT_EQ(run_file(&o, path), "FATAL: " + path + ": terminating, 2 bad configuration options");
    EXPECT_EQ(o.port, 2222);
    EXPECT_EQ(o.enable_hostsigner, 1);
}

TEST_F(ReaderTest, LineLengthLimit)
{
    // The buffer holds 4095 characters of a line, its newline included.
    std::string fits = "# " + std::string(CLIENT_CONFIG_LINE_MAX - 5, 'x') + "\n";  // 4094 with the newline
    std::string fills = "# " + std::string(CLIENT_CONFIG_LINE_MAX - 4, 'x') + "\n";  // 4095 with the newline
    EXPECT_EQ(run_file(&o, write_file(tmp(), "fits", "port 1\n" + fits + "enablehostsigner yes\n")), "");
    EXPECT_EQ(o.enable_hostsigner, 1);
    std::string path = write_file(tmp(), "fills", "port 1\n" + fills);
    EXPECT_EQ(run_file(&o, path), "FATAL: " + path + " line 2 too long");
}

TEST_F(ReaderTest, MissingFileAndOwnerOrModeCheck)
{
    EXPECT_EQ(run_file(&o, tmp() + "/nonexistent"), "MISSING");
    std::string loose = write_file(tmp(), "loose", "port 1\n", 0666);
    EXPECT_EQ(run_file(&o, loose, 0), "");
    EXPECT_EQ(run_file(&o, loose, SSHCONF_CHECKPERM), "FATAL: Bad owner or permissions on " + loose);
    std::string group = write_file(tmp(), "group", "port 1\n", 0620);
    EXPECT_EQ(run_file(&o, group, SSHCONF_CHECKPERM), "FATAL: Bad owner or permissions on " + group);
    std::string tight = write_file(tmp(), "tight", "port 1\n", 0644);
    EXPECT_EQ(run_file(&o, tight, SSHCONF_CHECKPERM), "");
}

TEST(ConfigFileTrust, OwnerAndModeByReaderFlags)
{
    const uid_t caller = 3101, other = 3102;
    struct Case {
        uid_t owner;
        mode_t mode;
        int flags;
        bool trusted;
    };
    const Case cases[] = {
        {0, 0644, 0, true},
        {caller, 0600, 0, true},
        {other, 0644, 0, false},
        {0, 0664, 0, false},
        {caller, 0646, 0, false},
        // A set-user-id reader: the caller's own file does not count.
        {0, 0644, SSHCONF_ROOT_OWNED, true},
        {caller, 0644, SSHCONF_ROOT_OWNED, false},
        {caller, 0600, SSHCONF_ROOT_OWNED | SSHCONF_CHECKPERM, false},
        {0, 0646, SSHCONF_ROOT_OWNED, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(config_file_trusted(c.owner, S_IFREG | c.mode, caller, c.flags), c.trusted)
            << c.owner << " " << std::oct << c.mode << " flags " << c.flags;
    // Run by root itself, root's file is the caller's and passes either way.
    EXPECT_TRUE(config_file_trusted(0, S_IFREG | 0644, 0, SSHCONF_ROOT_OWNED));
}

TEST_F(ReaderTest, DefaultsFillOnlyUnsetOptions)
{
    line("fingerprinthash md5");
    line("ciphers -aes*-cbc,3des-cbc");
    fill_default_options(&o);
    EXPECT_EQ(o.enable_hostsigner, 0);
    EXPECT_EQ(o.fingerprint_hash, 0);
    EXPECT_EQ(strstr(o.ciphers, "cbc"), nullptr);
    EXPECT_NE(o.macs, nullptr);
    EXPECT_GT(o.num_identity_files, 0);

    struct client_options fresh;
    init_client_options(&fresh);
    fill_default_options(&fresh);
    EXPECT_EQ(fresh.enable_hostsigner, 0);
    EXPECT_EQ(fresh.fingerprint_hash, 2);
    free_client_options(&fresh);
}

TEST_F(ReaderTest, AlgorithmListThatLeavesNothingIsFatalAtDefaults)
{
    line("macs -*");
    try {
        fill_default_options(&o);
        FAIL() << "no fatal error";
    } catch (const fatal_exit &) {
        EXPECT_EQ(outcome_of(0, true), "FATAL: fill_default_options: kex_assemble_names failed");
    }
}

} // namespace
