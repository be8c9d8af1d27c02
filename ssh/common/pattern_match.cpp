#include "ssh/common/pattern_match.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ssh/common/checked_alloc.h"

namespace {

// Longest single pattern of a list that is looked at.
constexpr size_t MATCH_PATTERN_MAX = 1024;

int lower(int c) { return tolower((unsigned char)c); }

// Iterative glob match with backtracking to the last '*': linear in the
// common case, never recursive.
int glob_match(const char *s, const char *p, int fold)
{
    const char *star = nullptr, *resume = nullptr;
    while (*s != '\0') {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p != '\0' && (fold ? lower(*p) == lower(*s) : *p == *s))) {
            p++;
            s++;
        } else if (star != nullptr) {
            p = star + 1;
            s = ++resume;
        } else {
            return 0;
        }
    }
    while (*p == '*')
        p++;
    return *p == '\0';
}

} // namespace

int match_pattern(const char *s, const char *pattern)
{
    if (s == nullptr || pattern == nullptr)
        return 0;
    return glob_match(s, pattern, 0);
}

int match_pattern_list(const char *s, const char *pattern_list, int dolower)
{
    if (s == nullptr || pattern_list == nullptr)
        return 0;
    int got_positive = 0;
    char sub[MATCH_PATTERN_MAX];
    const char *p = pattern_list;
    for (;;) {
        const char *comma = strchr(p, ',');
        size_t len = comma != nullptr ? (size_t)(comma - p) : strlen(p);
        int negated = len > 0 && *p == '!';
        const char *pat = p + negated;
        size_t plen = len - negated;
        if (plen < sizeof(sub)) {  // an overlong pattern never matches
            memcpy(sub, pat, plen);
            sub[plen] = '\0';
            if (glob_match(s, sub, dolower)) {
                if (negated)
                    return -1;
                got_positive = 1;
            }
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return got_positive;
}

int match_hostname(const char *host, const char *pattern_list)
{
    return match_pattern_list(host, pattern_list, 1);
}

char *match_list(const char *client, const char *server, unsigned *next)
{
    if (client == nullptr || server == nullptr)
        return nullptr;
    const char *c = client;
    for (;;) {
        const char *cend = strchr(c, ',');
        size_t clen = cend != nullptr ? (size_t)(cend - c) : strlen(c);
        const char *s = server;
        for (;;) {
            const char *send = strchr(s, ',');
            size_t slen = send != nullptr ? (size_t)(send - s) : strlen(s);
            if (clen == slen && clen > 0 && memcmp(c, s, clen) == 0) {
                if (next != nullptr)
                    *next = (unsigned)(c - client + clen + (cend != nullptr ? 1 : 0));
                auto *ret = static_cast<char *>(xmalloc(clen + 1));
                memcpy(ret, c, clen);
                ret[clen] = '\0';
                return ret;
            }
            if (send == nullptr)
                break;
            s = send + 1;
        }
        if (cend == nullptr)
            break;
        c = cend + 1;
    }
    if (next != nullptr)
        *next = (unsigned)strlen(client);
    return nullptr;
}
