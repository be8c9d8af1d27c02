"""Where each program of the kit belongs in the installed system."""

SBIN = "/usr/sbin"
HELPERS = "/usr/libexec/netkit"

# program -> directory; daemons and administrators' tools in sbin, helpers
# that the SSH client and agent start in libexec
PROGRAMS = {
    "hostcfgd": SBIN, "hostcfgrelay": SBIN, "rmploader": SBIN,
    "linkprobe": SBIN, "arpwarden": SBIN, "tarnctl": SBIN, "spoolexec": SBIN,
    "loadinfod": SBIN, "loginlistd": SBIN, "spacelimitd": SBIN,
    "bulletind": SBIN, "packetsinkd": SBIN, "connfilterd": SBIN,
    "filegate": HELPERS, "hostsigner": HELPERS, "tokenagent": HELPERS,
}
SETUID_ROOT = {"hostsigner"}


def mode_of(name):
    return 0o4755 if name in SETUID_ROOT else 0o755

# Programs that answer --help and --version (with the usage and every option).
LONG_HELP = {"linkprobe", "tarnctl", "connfilterd", "spoolexec", "rmploader", "arpwarden",
             "loadinfod", "loginlistd", "spacelimitd", "bulletind", "packetsinkd",
             "filegate", "hostsigner", "tokenagent", "hostcfgd", "hostcfgrelay"}
