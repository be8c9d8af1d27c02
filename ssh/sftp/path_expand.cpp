#include "ssh/sftp/path_expand.h"

#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ssh/common/checked_alloc.h"
#include "ssh/common/process.h"

malloc_owner<char> expand_tilde(const char *path, const char *own_home)
{
    if (path[0] != '~')
        return malloc_owner<char>(xstrdup(path));
    const char *rest = path + 1;
    const char *slash = strchr(rest, '/');
    std::string user(rest, slash != nullptr ? (size_t)(slash - rest) : strlen(rest));
    const char *home = own_home;
    if (!user.empty()) {
        const struct passwd *pw = getpwnam(user.c_str());
        if (pw == nullptr) {
            errno = ENOENT;
            return nullptr;
        }
        home = pw->pw_dir;
    }
    if (home == nullptr)
        home = "";
    std::string out(home);
    if (slash != nullptr && slash[1] != '\0') {
        if (out.empty() || out.back() != '/')
            out += '/';
        out += slash + 1;
    }
    return malloc_owner<char>(xstrdup(out.c_str()));
}

char *resolve_path_to_be(const char *path, char *resolved)
{
    if (_ssh_compat_realpath(path, resolved) != nullptr)
        return resolved;
    if (errno != ENOENT)
        return nullptr;
    const char *slash = strrchr(path, '/');
    std::string leaf(slash != nullptr ? slash + 1 : path);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        errno = ENOENT;
        return nullptr;
    }
    std::string parent = slash == nullptr ? "." : slash == path ? "/" : std::string(path, (size_t)(slash - path));
    if (_ssh_compat_realpath(parent.c_str(), resolved) == nullptr)
        return nullptr;
    size_t len = strlen(resolved);
    bool root = len == 1 && resolved[0] == '/';
    if (len + (root ? 0 : 1) + leaf.size() >= PATH_MAX_SFTP) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (!root)
        resolved[len++] = '/';
    memcpy(resolved + len, leaf.c_str(), leaf.size() + 1);
    return resolved;
}
