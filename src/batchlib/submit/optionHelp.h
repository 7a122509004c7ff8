#pragma once

// The submit command's answers to "-help": a table of option help texts
// searched by topic and printed on standard error.

// One row: the option's spellings ("|" separated), its categories (","
// separated), a one-line summary and the full text. Row 0 is the header,
// whose text is the general description; a category row has an empty
// option, the category's name and its description; a row whose option,
// category and text are all null ends the table.
struct optionHelpRow {
    const char* option;
    const char* category;
    const char* summary;
    const char* text;
};

// Without a topic the general description; a topic naming a category (by
// its first word) that category's description and options; "all" every
// option; otherwise the entries of the options one of whose spellings is
// the topic. 1 when something was printed; 0 for an unknown topic (after
// "-help: unknown option <topic>"), or with vyqerrno 55 when memory runs
// out. The command name may be null.
int printOptionHelp(const char* command, const char* topic, const struct optionHelpRow* table);

// The submit command's table: row 0 holds its synopsis of every option.
extern const struct optionHelpRow optionHelpTable[];
