#include "platform/quota/quota.h"

#include <cstring>
#include <string_view>

bool has_user_quota_option(const char *mntops)
{
    std::string_view ops(mntops ? mntops : "");
    while (!ops.empty()) {
        size_t comma = ops.find(',');
        std::string_view opt = ops.substr(0, comma);
        std::string_view name = opt.substr(0, opt.find('='));
        if (name == "usrquota" || name == "usrjquota" || name == "quota" || name == "uquota" ||
            name == "uqnoenforce")
            return true;
        if (comma == std::string_view::npos)
            break;
        ops.remove_prefix(comma + 1);
    }
    return false;
}
