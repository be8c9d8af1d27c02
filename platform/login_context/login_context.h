// Login context of a user on Linux: what a login sets up for a process
// (groups, user id, umask, priority, PATH and the login environment), in the
// shape of the BSD login-class call.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <string>
#include <string_view>

// Aspects of the login context, or-ed together in `flags`.
enum login_context_flag : unsigned {
    LOGIN_SETGROUP = 0x0001,     // primary group id and supplementary groups
    LOGIN_SETLOGIN = 0x0002,     // login name of the session
    LOGIN_SETPATH = 0x0004,      // PATH of a login
    LOGIN_SETPRIORITY = 0x0008,  // scheduling priority of a login
    LOGIN_SETRESOURCES = 0x0010, // resource limits
    LOGIN_SETUMASK = 0x0020,     // file-creation mask
    LOGIN_SETUSER = 0x0040,      // real, effective and saved user id
    LOGIN_SETENV = 0x0080,       // HOME, SHELL, USER, LOGNAME
    LOGIN_SETMAC = 0x0100,       // mandatory access control label
    LOGIN_SETCPUMASK = 0x0200,   // CPU set
    LOGIN_SETLOGINCLASS = 0x0400,
    LOGIN_SETALL = 0x07ff,
};

// Where the defaults of a login are read from; tests point it elsewhere.
inline constexpr const char *login_defs_path = "/etc/login.defs";

inline constexpr mode_t login_default_umask = 022;
inline constexpr int login_default_priority = 0;
inline constexpr const char *login_default_path = "/usr/local/bin:/usr/bin:/bin";
inline constexpr const char *login_default_superuser_path =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Sets the aspects named in `flags` for the account `pwd`, taking `uid` as
// the user id to become. The caller must be privileged for the group and user
// aspects. Aspects Linux has no equivalent of (login name of the session,
// MAC label, CPU set, login class) succeed without effect; resource limits are
// kept as inherited, since Linux applies its login limits in a PAM session.
// Returns 0, or -1 with errno set on the first aspect that fails.
int login_context_set(const struct passwd *pwd, uid_t uid, unsigned flags);

// --- pure helpers (exposed for tests) ---

// The value of `key` in the text of a login.defs file ("KEY value" lines,
// '#' comments), or an empty view when absent.
std::string_view login_defs_value(std::string_view text, std::string_view key);

// The umask a login.defs text sets (octal UMASK), or the default.
mode_t login_defs_umask(std::string_view text);

// The PATH of a login for `uid` from a login.defs text (ENV_SUPATH for the
// superuser, ENV_PATH otherwise; a leading "PATH=" is dropped), or the default.
std::string login_defs_path_for(std::string_view text, uid_t uid);
