// Start-up of arpwarden, up to the capture loop.
#include "arp/guard/arpwarden_main.h"

#include <fcntl.h>
#include <grp.h>
#include <libnet.h>
#include <linux/capability.h>
#include <pcap.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "arp/guard/bad_pairs.h"
#include "arp/guard/fake_mac.h"
#include "arp/guard/guard_log.h"
#include "arp/guard/guard_options.h"
#include "arp/guard/capture_loop.h"
#include "arp/guard/guard_signals.h"
#include "arp/guard/guard_text.h"
#include "arp/guard/pair_check.h"
#include "arp/guard/pair_table.h"
#include "arp/guard/pid_file.h"
#include "platform/program/long_options.h"

namespace {

constexpr int SNAPSHOT_LEN = 100;
constexpr int READ_TIMEOUT_MS = 10;

// Log an error with the system's text and leave at once.
[[noreturn]] void fatal_sys(guard_state &g, const char *what)
{
    log_message(g, LOG_ERROR, what, std::strerror(errno));
    std::exit(1);
}

// Detaches from the terminal. The parent writes the child's pid into the
// pid file it holds before it leaves, so the file names the daemon as soon
// as the start reports success.
void daemonise(guard_state &g)
{
    pid_t pid = fork();
    if (pid < 0)
        fatal_sys(g, "fork():");
    if (pid > 0) {
        // _exit: the capture's clean-up at exit belongs to the child now.
        if (write_pid_file(g, pid) < 0) {
            kill(pid, SIGKILL);
            _exit(1);
        }
        _exit(0);
    }
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        fatal_sys(g, "open(_PATH_DEVNULL):");
    if (dup2(fd, STDIN_FILENO) < 0)
        fatal_sys(g, "dup2(STDIN):");
    if (dup2(fd, STDOUT_FILENO) < 0)
        fatal_sys(g, "dup2(STDOUT):");
    if (dup2(fd, STDERR_FILENO) < 0)
        fatal_sys(g, "dup2(STDERR):");
    if (fd > STDERR_FILENO)
        close(fd);
    if (setsid() < 0)
        fatal_sys(g, "setsid():");
    if (chdir("/") != 0)
        fatal_sys(g, "chdir(/):");
}

// Whether the process may open packet sockets (CAP_NET_RAW in effect).
bool may_capture()
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &head, data) != 0)
        return true;  // unknown: nothing to add to libpcap's text
    return (data[CAP_NET_RAW / 32].effective & (1u << (CAP_NET_RAW % 32))) != 0;
}

int open_capture(guard_state &g)
{
    int rc = make_fake_mac(g);
    if (rc < 0)
        return rc;

    char errbuf[PCAP_ERRBUF_SIZE] = "";
    g.capture.reset(pcap_open_live(g.opt.iface.c_str(), SNAPSHOT_LEN, g.opt.promisc ? 1 : 0, READ_TIMEOUT_MS, errbuf));
    if (!g.capture) {
        std::string why = errbuf;
        if (!may_capture())
            why += " (capturing needs root with the CAP_NET_RAW capability)";
        log_message(g, LOG_ERROR, "pcap_open_live():", why.c_str(), true);
        return GUARD_EXIT;
    }
    if (errbuf[0] != '\0')
        std::fprintf(g.err, "warning: %s\n", errbuf);

    struct bpf_program program;
    if (pcap_compile(g.capture.get(), &program, g.filter.c_str(), 0, PCAP_NETMASK_UNKNOWN) == -1) {
        log_message(g, LOG_ERROR, strfmt("pcap_compile(%s):", g.filter.c_str()).c_str(), "wrong expression", true);
        return GUARD_EXIT;
    }
    int set = pcap_setfilter(g.capture.get(), &program);
    pcap_freecode(&program);
    if (set == -1) {
        log_message(g, LOG_ERROR, "pcap_setfilter():", "failed", true);
        return GUARD_EXIT;
    }

    char neterr[LIBNET_ERRBUF_SIZE] = "";
    g.net.reset(libnet_init(LIBNET_LINK_ADV, g.opt.iface.c_str(), neterr));
    if (!g.net) {
        log_message(g, LOG_ERROR, neterr, "", true);
        return GUARD_EXIT;
    }

    if ((rc = add_own_pair(g)) < 0 || (rc = init_bad_pairs(g)) < 0 || (rc = read_ethers_file(g)) < 0)
        return rc;

    const char *ro = g.opt.read_only ? " RO mode" : "";
    std::string notice;
    if (g.table.entries.empty()) {
        notice = strfmt("%s no MAC-IP pair at all (%d pairs) fake %s%s", g.opt.iface.c_str(), 0,
                        g.fake.text.c_str(), ro);
    } else {
        const pair_entry &first = g.table.entries[0];
        notice = strfmt("%s %s %s (%d pairs) fake %s%s", g.opt.iface.c_str(), mac_text(first.mac).s,
                        ip_text(first.ip).s, static_cast<int>(g.table.entries.size()), g.fake.text.c_str(), ro);
    }
    log_message(g, LOG_NOTICE, notice.c_str(), "");
    if (g.opt.verbose)
        dump_pair_table(g);
    return GUARD_OK;
}

// -s: switch to the account given by name or user id.
int switch_user(guard_state &g)
{
    const char *name = g.opt.user.c_str();
    uid_t uid = 0;
    gid_t gid = 0;
    struct passwd *pw = g.opt.user.size() <= USER_LIMIT ? getpwnam(name) : nullptr;
    if (pw != nullptr) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    } else {
        // A user id only when the whole text is one: "12abc" is no account.
        long long number = 0;
        if (g.opt.user.size() <= USER_LIMIT && scan_decimal(name, 1, UINT32_MAX - 1, &number) == scan_result::number &&
            (pw = getpwuid(static_cast<uid_t>(number))) != nullptr) {
            uid = static_cast<uid_t>(number);
            gid = pw->pw_gid;
        } else {
            log_message(g, LOG_ERROR, "Invalid user", name);
            return GUARD_EXIT;
        }
    }
    if (setgroups(0, nullptr) != 0) {
        log_message(g, LOG_ERROR, "setgroups():", std::strerror(errno));
        return GUARD_EXIT;
    }
    if (setgid(gid) != 0) {
        log_message(g, LOG_ERROR, "setgid():", std::strerror(errno));
        return GUARD_EXIT;
    }
    if (setuid(uid) != 0) {
        log_message(g, LOG_ERROR, "setuid():", std::strerror(errno));
        return GUARD_EXIT;
    }
    if (g.opt.verbose)
        log_message(g, LOG_NOTICE, "Running as uid/gid:",
                    strfmt("%u/%u", static_cast<unsigned>(uid), static_cast<unsigned>(gid)).c_str());
    return GUARD_OK;
}

}  // namespace

int arpwarden_main(int argc, char **argv)
{
    guard_state g;
    bool check = false;
    long_flag flags[] = {
        {"foreground", "stay attached, logging as when detached", &g.opt.foreground},
        {"check", "check the pair file, report refused lines as file:line", &check},
    };
    const std::string synopsis = usage_text(PROGRAM_NAME) + check_usage_text();
    const std::string options = options_text(guard_options{});
    const program_usage usage{PROGRAM_NAME, synopsis.c_str(), options.c_str()};
    int status = take_long_options(argc, argv, usage, flags, static_cast<int>(std::size(flags)));
    if (status != long_options_proceed)
        return status;
    if (check)
        return check_main(g, argc, argv);

    if (getuid() != 0) {
        std::fputs("error: must be run as root to init libnet\n", stderr);
        return 1;
    }
    std::srand(static_cast<unsigned>(getpid()));

    status = parse_options(g, argc, argv, stdout, stderr);
    if (status >= 0)
        return status;
    if (!fake_template_valid(g.opt.fake_template)) {
        std::fprintf(stderr, "error: fake MAC template %s does not give a MAC address "
                             "(hexadecimal bytes separated by ':', 'x' for a random digit)\n",
                     g.opt.fake_template.c_str());
        return 1;
    }
    fill_defaults(g);

    g.log.reset(std::fopen(g.opt.log_file.c_str(), "a"));
    if (!g.log) {
        std::fprintf(stderr, "fopen(%s): %s\n", g.opt.log_file.c_str(), std::strerror(errno));
        return 1;
    }
    // Everything that can fail is done before the detach, so that a failure
    // reaches the terminal (or the service manager) and the exit status.
    g.echo_errors = true;
    if (g.opt.verbose)
        log_message(g, LOG_NOTICE, "Starting", g.progname);
    if (g.opt.debug >= 2) {
        std::fputs("PARAMS:", stderr);
        for (int i = 1; i < argc; i++)
            std::fprintf(stderr, " %s", argv[i]);
        std::fputs("\n", stderr);
        std::fprintf(stderr, "PCAP FILTER: %s\n", g.filter.c_str());
    }

    int rc;
    if ((rc = take_pid_file(g)) < 0 || (rc = open_capture(g)) < 0 ||
        (!g.opt.user.empty() && (rc = switch_user(g)) < 0) || (rc = install_signal_handlers(g)) < 0)
        leave(g, rc);
    if (g.opt.debug == 0 && !g.opt.foreground)
        daemonise(g);
    g.echo_errors = false;

    run_capture_loop(g);
}
