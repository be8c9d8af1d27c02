#include "ssh/common/account_copy.h"

#include <cstdlib>
#include <cstring>

#include "ssh/common/checked_alloc.h"

struct passwd *pwcopy(const struct passwd *pw)
{
    auto *copy = static_cast<struct passwd *>(xcalloc(1, sizeof(struct passwd)));
    copy->pw_name = xstrdup(pw->pw_name != nullptr ? pw->pw_name : "");
    copy->pw_passwd = xstrdup(pw->pw_passwd != nullptr ? pw->pw_passwd : "*");
    copy->pw_gecos = xstrdup(pw->pw_gecos != nullptr ? pw->pw_gecos : "");
    copy->pw_uid = pw->pw_uid;
    copy->pw_gid = pw->pw_gid;
    copy->pw_dir = xstrdup(pw->pw_dir != nullptr ? pw->pw_dir : "");
    copy->pw_shell = xstrdup(pw->pw_shell != nullptr ? pw->pw_shell : "");
    return copy;
}

void pwfree(struct passwd *pw)
{
    if (pw == nullptr)
        return;
    free(pw->pw_name);
    freezero(pw->pw_passwd, strlen(pw->pw_passwd));
    free(pw->pw_gecos);
    free(pw->pw_dir);
    free(pw->pw_shell);
    free(pw);
}
