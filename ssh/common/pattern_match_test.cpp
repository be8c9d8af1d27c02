#include "ssh/common/pattern_match.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(MatchPattern, Globs)
{
    struct {
        const char *s, *pattern;
        int want;
    } cases[] = {
        {"", "*", 1},          {"", "", 1},         {"", "?", 0},          {"abc", "a*c", 1},
        {"abc", "a?c", 1},     {"abc", "a?", 0},    {"abc", "*b*", 1},     {"abc", "ABC", 0},
        {"aaab", "*a*ab", 1},  {"mississippi", "m*iss*ppi", 1}, {"mississippi", "m*iss*ppx", 0},
        {"x.example.org", "*.example.org", 1}, {"example.org", "*.example.org", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match_pattern(c.s, c.pattern), c.want) << c.s << " ~ " << c.pattern;
    // No exponential blow-up on many stars.
    std::string s(2000, 'a'), p;
    for (int i = 0; i < 50; i++)
        p += "*a";
    p += "b";
    EXPECT_EQ(match_pattern(s.c_str(), p.c_str()), 0);
}

TEST(MatchPatternList, NegationWinsAndCaseFolding)
{
    struct {
        const char *s, *list;
        int dolower, want;
    } cases[] = {
        {"host1", "host*", 0, 1},
        {"host1", "other,host1", 0, 1},
        {"host1", "!host1,host*", 0, -1},
        {"host1", "host*,!host1", 0, -1},  // negation wins wherever it stands
        {"host2", "host*,!host1", 0, 1},
        {"host1", "!host2", 0, 0},         // only a negation that does not match: no match
        {"Host1", "host1", 0, 0},
        {"Host1", "host1", 1, 1},
        {"host1", "HOST*", 1, 1},
        {"", "*", 0, 1},
        {"x", "", 0, 0},
        {"x", ",x,", 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match_pattern_list(c.s, c.list, c.dolower), c.want) << c.s << " ~ " << c.list;
    EXPECT_EQ(match_hostname("WWW.Example.ORG", "*.example.org"), 1);
}

TEST(MatchList, FirstCommonName)
{
    struct {
        const char *client, *server, *want;
    } cases[] = {
        {"remove", "remove,rename", "remove"},
        {"rename", "remove", nullptr},
        {"b,a", "a,b", "b"},
        {"re", "remove", nullptr},  // whole names only
        {"", "", nullptr},
    };
    for (const auto &c : cases) {
        char *m = match_list(c.client, c.server, nullptr);
        if (c.want == nullptr)
            EXPECT_EQ(m, nullptr) << c.client;
        else
            EXPECT_STREQ(m, c.want) << c.client;
        free(m);
    }
    unsigned next;
    free(match_list("x,y,z", "y", &next));
    EXPECT_EQ(next, 4u);
}

} // namespace
