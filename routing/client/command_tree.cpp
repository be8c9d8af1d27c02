#include "routing/client/command_tree.h"

#include <cstring>

namespace tarnctl {

namespace {

CommandNode root_node = {nullptr, nullptr, &root_node.first_child, nullptr, nullptr, 0, 1, nullptr};
bool tree_built = false;

// White space of the C locale, independent of the process's locale.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

signed char token_priority(const char *word, size_t length)
{
    if (length == 3 && (std::memcmp(word, "roa", 3) == 0 || std::memcmp(word, "rip", 3) == 0))
        return 0;
    return 1;
}

CommandNode *find_or_add_child(CommandNode *parent, const char *word, size_t length)
{
    for (CommandNode *k = parent->first_child; k; k = k->next_sibling)
        if (static_cast<size_t>(k->token_length) == length && std::memcmp(k->token, word, length) == 0)
            return k;
    auto *node = new CommandNode{};
    node->child_tail = &node->first_child;
    node->token = new char[length + 1];
    std::memcpy(node->token, word, length);
    node->token[length] = '\0';
    node->token_length = static_cast<int>(length);
    node->priority = token_priority(word, length);
    *parent->child_tail = node;
    parent->child_tail = &node->next_sibling;
    return node;
}

// Cursor over the words of a line: skips white space, yields a word up to
// the next white space or the end.
struct WordWalk {
    const char *p;
    const char *end;

    bool next(const char **word, size_t *length)
    {
        while (p < end && is_blank(*p))
            p++;
        if (p == end)
            return false;
        const char *start = p;
        while (p < end && !is_blank(*p))
            p++;
        *word = start;
        *length = static_cast<size_t>(p - start);
        return true;
    }
};

bool is_proper_prefix(const CommandNode *k, const char *word, size_t length)
{
    return static_cast<size_t>(k->token_length) > length && std::memcmp(k->token, word, length) == 0;
}

} // namespace

CommandNode *build_command_tree()
{
    if (tree_built)
        return &root_node;
    tree_built = true;
    for (size_t i = 0; i < command_table_size; i++) {
        const CommandEntry *row = &command_table[i];
        CommandNode *node = &root_node;
        WordWalk walk{row->words, row->words + std::strlen(row->words)};
        const char *word;
        size_t length;
        while (walk.next(&word, &length))
            node = find_or_add_child(node, word, length);
        if (row->runnable)
            node->run_entry = row;
        else
            node->group_entry = row;
    }
    return &root_node;
}

CommandNode *resolve_word(const CommandNode *node, const char *word, size_t length, bool *ambiguous)
{
    *ambiguous = false;
    CommandNode *best = nullptr;
    CommandNode *rival = nullptr;
    for (CommandNode *k = node->first_child; k; k = k->next_sibling) {
        if (static_cast<size_t>(k->token_length) == length && std::memcmp(k->token, word, length) == 0)
            return k;
        if (!is_proper_prefix(k, word, length))
            continue;
        if (best && best->priority > k->priority)
            continue;
        if (best && best->priority == k->priority)
            rival = best;
        best = k;
    }
    if (rival) {
        *ambiguous = true;
        return nullptr;
    }
    return best;
}

void print_help_row(const CommandEntry *primary, const CommandEntry *secondary, FILE *out)
{
    const CommandEntry *row = primary ? primary : secondary;
    if (!row)
        return;
    std::string text = row->words;
    text += ' ';
    text += row->arguments;
    std::fprintf(out, "%-45s  %s\n", text.c_str(), row->summary);
}

void list_candidates(const CommandNode *node, const char *word, size_t length, FILE *out)
{
    for (const CommandNode *k = node->first_child; k; k = k->next_sibling)
        if (is_proper_prefix(k, word, length))
            print_help_row(k->group_entry, k->run_entry, out);
}

void show_context_help(const char *line, size_t length, FILE *out)
{
    const CommandNode *node = build_command_tree();
    WordWalk walk{line, line + length};
    const char *word;
    size_t word_length;
    while (walk.next(&word, &word_length)) {
        bool ambiguous;
        const CommandNode *found = resolve_word(node, word, word_length, &ambiguous);
        if (ambiguous) {
            list_candidates(node, word, word_length, out);
            return;
        }
        if (!found)
            break;
        node = found;
    }
    print_help_row(node->run_entry, nullptr, out);
    for (const CommandNode *k = node->first_child; k; k = k->next_sibling)
        print_help_row(k->group_entry, k->run_entry, out);
}

std::optional<std::string> expand_command(std::string_view line, FILE *out)
{
    const CommandNode *node = build_command_tree();
    const char *rest = line.data();
    WordWalk walk{line.data(), line.data() + line.size()};
    const char *word;
    size_t word_length;
    while (walk.next(&word, &word_length)) {
        bool ambiguous;
        const CommandNode *found = resolve_word(node, word, word_length, &ambiguous);
        if (ambiguous) {
            std::fputs("Ambiguous command, possible expansions are:\n", out);
            list_candidates(node, word, word_length, out);
            return std::nullopt;
        }
        if (!found)
            break;
        node = found;
        rest = word + word_length;
    }
    if (!node->run_entry) {
        std::fputs("No such command. Press `?' for help.\n", out);
        return std::nullopt;
    }
    std::string expanded = node->run_entry->words;
    expanded.append(rest, static_cast<size_t>(line.data() + line.size() - rest));
    return expanded;
}

} // namespace tarnctl
