#include "routing/client/command_tree.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "routing/client/test_capture.h"

namespace tarnctl {
namespace {

// The help line of table row `n` (numbered from 1 as in the daemon's docs).
std::string row(int n)
{
    const CommandEntry &e = command_table[n - 1];
    std::string text = std::string(e.words) + " " + e.arguments;
    if (text.size() < 45)
        text.append(45 - text.size(), ' ');
    return text + "  " + e.summary + "\n";
}

std::string rows(std::initializer_list<int> ns)
{
    std::string out;
    for (int n : ns)
        out += row(n);
    return out;
}

std::string help(const std::string &line)
{
    Capture c;
    show_context_help(line.data(), line.size(), c.file());
    return c.text();
}

const std::string top_level = rows({2, 9, 12, 14, 15, 16, 25, 27, 28, 29, 30, 32, 33, 35, 36, 39, 40, 41, 72});
const std::string ambiguous = "Ambiguous command, possible expansions are:\n";
const std::string unknown = "No such command. Press `?' for help.\n";

TEST(CommandTable, RowsBuildTheExpectedTree)
{
    ASSERT_EQ(command_table_size, 72u);
    CommandNode *root = build_command_tree();
    int top = 0;
    for (CommandNode *k = root->first_child; k; k = k->next_sibling)
        top++;
    EXPECT_EQ(top, 19);
    EXPECT_EQ(root->run_entry, nullptr);
    EXPECT_EQ(root->group_entry, nullptr);
    // Every row ends at the node its words name, in the slot of its kind.
    for (size_t i = 0; i < command_table_size; i++) {
        const CommandEntry &e = command_table[i];
        std::string words = e.words;
        const CommandNode *node = root;
        size_t at = 0;
        while (at < words.size()) {
            size_t end = words.find(' ', at);
            if (end == std::string::npos)
                end = words.size();
            bool amb;
            node = resolve_word(node, words.data() + at, end - at, &amb);
            ASSERT_NE(node, nullptr) << e.words;
            at = end + 1;
        }
        EXPECT_EQ(e.runnable ? node->run_entry : node->group_entry, &e) << e.words;
        Capture quiet;
        std::optional<std::string> full = expand_command(words, quiet.file());
        if (node->run_entry)
            EXPECT_EQ(full, std::string(node->run_entry->words));
        else
            EXPECT_EQ(full, std::nullopt) << e.words;
    }
}

TEST(CommandTree, PriorityOfRoaAndRip)
{
    CommandNode *root = build_command_tree();
    bool amb;
    CommandNode *show = resolve_word(root, "show", 4, &amb);
    ASSERT_NE(show, nullptr);
    for (CommandNode *k = show->first_child; k; k = k->next_sibling) {
        bool low = std::strcmp(k->token, "roa") == 0 || std::strcmp(k->token, "rip") == 0;
        EXPECT_EQ(k->priority, low ? 0 : 1) << k->token;
    }
}

TEST(PrintHelpRow, FormatsAndFallsBack)
{
    const CommandEntry add_group = command_table[1];
    const CommandEntry down = command_table[15];
    const CommandEntry route = command_table[66];
    struct Case {
        const CommandEntry *primary, *secondary;
        std::string out;
    } cases[] = {
        {&add_group, &down, "add roa ...                                    Add ROA record\n"},
        {nullptr, &down, "down                                           Shut the daemon down\n"},
        {nullptr, nullptr, ""},
        // Longer than the column: printed whole, then the two spaces.
        {&route, nullptr, std::string(route.words) + " " + route.arguments + "  Show routing table\n"},
    };
    for (const Case &c : cases) {
        Capture cap;
        print_help_row(c.primary, c.secondary, cap.file());
        EXPECT_EQ(cap.text(), c.out);
    }
}

TEST(ContextHelp, TypedLines)
{
    struct Case {
        std::string line, out;
    } cases[] = {
        {"?", top_level},
        {"   ?  ", top_level},
        {"sh?", top_level},  // the '?' makes the word match nothing
        {"configure ?", rows({10, 3, 4, 6, 7, 8})},
        {"conf ?", rows({10, 3, 4, 6, 7, 8})},
        {"show r ?", rows({63, 64, 66})},
        {"show ospf state ?", rows({52, 51})},
        {"show ro ?", row(67)},
        {"show ?", rows({43, 45, 46, 57, 60, 63, 64, 66, 68, 69, 70})},
        {"dump ?", rows({17, 18, 19, 20, 21, 22, 23, 24})},
        {"e ?", rows({27, 28, 29, 30})},
        {"show route 10.0.0.0/8 ?", row(67)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(help(c.line), c.out) << "line: " << c.line;
}

TEST(ContextHelp, TopLevelOrderAndFormat)
{
    std::string out = help("?");
    std::vector<std::string> first_words;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        first_words.push_back(line.substr(0, line.find(' ')));
        at = nl + 1;
    }
    EXPECT_EQ(first_words, (std::vector<std::string>{"add", "configure", "debug", "delete", "disable", "down", "dump",
                                                     "echo", "enable", "eval", "exit", "flush", "help", "mrtdump",
                                                     "quit", "reload", "restart", "restrict", "show"}));
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "add roa ...                                    Add ROA record\n");
}

TEST(ExpandCommand, TypedLines)
{
    struct Case {
        std::string line;
        std::optional<std::string> result;
        std::string out;
    } cases[] = {
        {"show ro", "show route", ""},
        {"sh ro 10.0.0.0/8 all", "show route 10.0.0.0/8 all", ""},
        {"q", "quit", ""},
        {"e", std::nullopt, ambiguous + rows({27, 28, 29, 30})},
        {"show r", std::nullopt, ambiguous + rows({63, 64, 66})},
        {"show stat", std::nullopt, ambiguous + rows({68, 69})},
        {"res", std::nullopt, ambiguous + rows({40, 41})},
        {"show", std::nullopt, unknown},
        {"dump", std::nullopt, unknown},
        {"add", std::nullopt, unknown},
        {"x", std::nullopt, unknown},
        {"", std::nullopt, unknown},
        {"   ", std::nullopt, unknown},
        {"show rip", std::nullopt, unknown},
        {"  down  ", "down  ", ""},
        {"show int sum", "show interfaces summary", ""},
        {"show ospf state", "show ospf state", ""},
        {"show ospf s", "show ospf state", ""},
        {"show roa", "show roa", ""},
        {"show ri i", "show rip interfaces", ""},
        {"flush r", "flush roa", ""},
        {"show\tro\t for  10.1.1.1 ", "show route\t for  10.1.1.1 ", ""},
        // Words after the first unmatched one are never looked at.
        {"show route x show", "show route x show", ""},
        {"conf soft \"/etc/tarn.conf\"", "configure soft \"/etc/tarn.conf\"", ""},
        {"show ro?", std::nullopt, unknown},
    };
    for (const Case &c : cases) {
        Capture cap;
        EXPECT_EQ(expand_command(c.line, cap.file()), c.result) << "line: " << c.line;
        EXPECT_EQ(cap.text(), c.out) << "line: " << c.line;
    }
}

} // namespace
} // namespace tarnctl
