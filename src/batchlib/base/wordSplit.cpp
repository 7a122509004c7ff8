/*
 * Splits a text by turns: strspn skips a run of separators, strcspn measures the word, so " a  b"
 * gives "a" and "b".
 */
#include "batchlib/base/wordSplit.h"

#include <string.h>

std::vector<std::string> splitWords_(const char* text, const char* separators) {
    std::vector<std::string> words;
    if (text == nullptr) {
        return words;
    }
    for (const char* at = text + strspn(text, separators); *at != '\0';
         at += strspn(at, separators)) {
        size_t length = strcspn(at, separators);
        words.emplace_back(at, length);
        at += length;
    }
    return words;
}
