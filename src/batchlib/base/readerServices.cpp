/*
 * Splits an exit-value list into pieces by reading whole blank-separated words and handing back
 * the part past a parenthesis, and frees a record's leading text.
 */
#include "batchlib/base/readerServices.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/wordReader.h"

char* nextExitValueWord(char** cursor) {
    char* word = takeNextWord_(cursor);
    if (word == nullptr) {
        return nullptr;
    }
    size_t length = strlen(word);
    // The cursor went past the whole word: what is not taken is given back.
    size_t keep = length;
    if (const char* open = strchr(word, '('); open != nullptr) {
        keep = static_cast<size_t>(open - word) + 1;
    } else if (const char* close = strchr(word, ')'); close != nullptr && close != word) {
        // From "12)" the word becomes "12" and the cursor steps back one, so ")" is read next.
        keep = static_cast<size_t>(close - word);
    }
    *cursor -= length - keep;
    word[keep] = '\0';
    return word;
}

void clearNameField(void* record) {
    if (record == nullptr) {
        return;
    }
    char** name = static_cast<char**>(record);
    free(*name);
    *name = nullptr;
}
