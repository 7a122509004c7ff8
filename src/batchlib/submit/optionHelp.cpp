#include "batchlib/submit/optionHelp.h"

#include <stdio.h>
#include <strings.h>

#include <string>

#include "batchlib/xdr/gpuAlloc.h"

namespace {

bool endOfTable(const optionHelpRow& row) {
    return row.option == nullptr && row.category == nullptr && row.text == nullptr;
}

// Leading blanks skipped, cut at the first blank after them.
std::string firstWordOf(const char* text) {
    std::string word = text != nullptr ? text : "";
    size_t start = word.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "";
    }
    size_t end = word.find_first_of(" \t", start);
    return word.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Every option row of the table, or those of one category.
int listOptions(const optionHelpRow* table, const char* category) {
    for (const optionHelpRow* row = table + 1; !endOfTable(*row); ++row) {
        if (row->option == nullptr || row->option[0] == '\0') {
            continue;
        }
        if (category != nullptr) {
            int absent = notInCommaList(row->category, category);
            if (absent < 0) {
                return 0;
            }
            if (absent != 0) {
                continue;
            }
        }
        fprintf(stderr, "\t%s\t%s\n", row->option, orEmpty(row->summary));
    }
    return 1;
}

bool spelledBy(const char* option, const std::string& topic) {
    std::string spellings = option;
    size_t start = 0;
    while (start <= spellings.size()) {
        size_t end = spellings.find('|', start);
        if (end == std::string::npos) {
            end = spellings.size();
        }
        if (firstWordOf(spellings.substr(start, end - start).c_str()) == topic) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

int printOptionHelp(const char* command, const char* topic, const struct optionHelpRow* table) {
    const char* name = orEmpty(command);
    if (table == nullptr) {
        return 0;
    }
    if (topic == nullptr) {
        fprintf(stderr, "\n%s\n%s", name, orEmpty(table[0].text));
        return 1;
    }
    std::string wanted = firstWordOf(topic);
    if (!endOfTable(table[0])) {
        for (const optionHelpRow* row = table + 1; !endOfTable(*row); ++row) {
            if (row->option == nullptr || row->option[0] != '\0') {
                continue;
            }
            int absent = notInCommaList(row->category, wanted.c_str());
            if (absent < 0) {
                return 0;
            }
            if (absent == 0) {
                const char* label =
                    strcasecmp(wanted.c_str(), "description") == 0 ? "" : "Category: ";
                fprintf(stderr, "\n%s%s\n%s", label, orEmpty(row->category), orEmpty(row->text));
                return listOptions(table, wanted.c_str());
            }
        }
        if (wanted == "all") {
            return listOptions(table, nullptr);
        }
    }
    bool printed = false;
    for (const optionHelpRow* row = table + 1; !endOfTable(table[0]) && !endOfTable(*row); ++row) {
        if (row->option == nullptr || row->option[0] == '\0' || !spelledBy(row->option, wanted)) {
            continue;
        }
        fprintf(stderr, "\n%s %s\n\n", name, row->option);
        if (row->summary != nullptr) {
            fprintf(stderr, "%s\n\n", row->summary);
        }
        if (row->category != nullptr) {
            fprintf(stderr, "Category\n       %s\n\n", row->category);
        }
        if (row->text != nullptr) {
            fputs(row->text, stderr);
        }
        printed = true;
    }
    if (!printed) {
        fprintf(stderr, "-help: unknown option %s\n\n", topic);
    }
    return printed ? 1 : 0;
}
