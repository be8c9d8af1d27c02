// The tree of command words built from the command table, and what the
// client does with it: context help and expansion of abbreviated words.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "routing/client/command_table.h"

namespace tarnctl {

struct CommandNode {
    CommandNode *next_sibling;
    CommandNode *first_child;
    CommandNode **child_tail;          // where the next child is appended
    const CommandEntry *run_entry;     // runnable row ending here, or null
    const CommandEntry *group_entry;   // summary row ending here, or null
    int token_length;
    signed char priority;              // 0 for "roa" and "rip", else 1
    char *token;                       // owned copy of the word
};

// Builds the tree once; later calls do nothing. Returns the root.
CommandNode *build_command_tree();

// The child of `node` that the word names, or null; *ambiguous tells
// whether the word abbreviated two candidates of the same standing.
CommandNode *resolve_word(const CommandNode *node, const char *word, size_t length, bool *ambiguous);

// Help line of every child of `node` that the word is a proper prefix of.
void list_candidates(const CommandNode *node, const char *word, size_t length, FILE *out = stdout);

// Help line of the primary row if present, else of the secondary, else nothing.
void print_help_row(const CommandEntry *primary, const CommandEntry *secondary, FILE *out = stdout);

// Help for a line whose last non-blank character is '?'.
void show_context_help(const char *line, size_t length, FILE *out = stdout);

// The line with its command words written in full, or nothing after printing
// why (ambiguous or unknown command).
std::optional<std::string> expand_command(std::string_view line, FILE *out = stdout);

} // namespace tarnctl
