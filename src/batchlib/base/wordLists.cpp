/*
 * Splits texts into words, host names or cluster names and reads a minimum and maximum pair. The
 * list functions gather the words in a vector, and toArray then turns them into an array of C
 * strings. splitClusterList and splitHostList hand that array to the caller, who frees each string
 * and the array. The others keep it in a static list of their own, valid until the next call of
 * the same function.
 */
#include "batchlib/base/wordLists.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/commHooks.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/wordReader.h"

namespace {

// Limits in bytes, without the ending zero; a longer word is cut, not refused.
constexpr size_t kNameLength = 64;
constexpr size_t kPatternLength = 4096;

// An array of copies that a routine keeps until its next call.
struct keptList {
    char** names = nullptr;
    int count = 0;

    // Leaves the list empty, so releasing it again does nothing. There is no destructor, so a copy
    // of the struct does not free the names by itself.
    void release() {
        for (int i = 0; i < count; ++i) {
            free(names[i]);
        }
        free(names);
        names = nullptr;
        count = 0;
    }
};

void freeNames(char** names, int count) {
    keptList list{names, count};
    list.release();
}

// A new array of copies of the words; false when memory runs out.
bool toArray(const std::vector<std::string>& words, char*** names, int* count) {
    *names = nullptr;
    *count = 0;
    // No words is a success with a null array and count 0, so callers must test the result and not
    // the pointer.
    if (words.empty()) {
        return true;
    }
    auto** array = static_cast<char**>(calloc(words.size(), sizeof(char*)));
    if (array == nullptr) {
        return false;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        array[i] = strdup(words[i].c_str());
        if (array[i] == nullptr) {
            // Only the i strings copied so far exist; the outputs still hold null and 0.
            freeNames(array, static_cast<int>(i));
            return false;
        }
    }
    *names = array;
    *count = static_cast<int>(words.size());
    return true;
}

std::vector<std::string> plainWords(const char* text) {
    std::vector<std::string> words;
    // The word reader takes a cursor to writable characters, so it works on a copy and the
    // caller's text stays as it was.
    std::string work(text != nullptr ? text : "");
    char* cursor = &work[0];
    while (const char* word = takeNextWord_(&cursor)) {
        words.emplace_back(word, strnlen(word, kNameLength));
    }
    return words;
}

int giveWords(const std::vector<std::string>& words, char*** names, int* count) {
    if (!toArray(words, names, count)) {
        vyerrno = 23;
        return -1;
    }
    return 0;
}

// A word with a square bracket counts as a pattern: it may be up to 4096 bytes long and is never
// looked up. Other words are cut to 64 bytes before the lookup, and with resolve set the official
// name replaces them.
int splitHosts(const char* text, std::vector<std::string>& hosts, int* unresolved, int resolve) {
    std::string work(text != nullptr ? text : "");
    char* cursor = &work[0];
    while (const char* word = nextWordBracket_(&cursor)) {
        bool pattern = strpbrk(word, "[]") != nullptr;
        std::string name(word, strnlen(word, pattern ? kPatternLength : kNameLength));
        if (resolve && !pattern) {
            char official[1025];
            if (officialHostName_(name.c_str(), official, sizeof official) == nullptr) {
                // Each earlier word added one host, so the size is the index of the failing word:
                // 2 for the third.
                if (unresolved != nullptr) {
                    *unresolved = static_cast<int>(hosts.size());
                }
                vyerrno = 46;
                return -1;
            }
            name = official;
        }
        hosts.push_back(name);
    }
    return 0;
}

int keepHosts(keptList& kept, const char* text, char*** names, int* count, int* unresolved,
              int resolve) {
    // Frees the previous result before the text is read, so text must not point into that result.
    // After a failure the kept list is empty.
    kept.release();
    *names = nullptr;
    *count = 0;
    std::vector<std::string> hosts;
    if (splitHosts(text, hosts, unresolved, resolve) != 0 ||
        giveWords(hosts, &kept.names, &kept.count) != 0) {
        return -1;
    }
    *names = kept.names;
    *count = kept.count;
    return 0;
}

// One part of a minimum and maximum pair: true with the value, or with
// 2147483647 for a missing part; false for one that is not an integer.
bool pairPart(const std::string& part, int* value, bool* present) {
    *present = !part.empty();
    if (!*present) {
        *value = INT_MAX;
        return true;
    }
    // Checked first because atoi returns 0 for text that is not a number, which would pass as a
    // real value.
    if (!isIntStr_(part.c_str())) {
        return false;
    }
    *value = atoi(part.c_str());
    return true;
}

}  // namespace

// Runs of separators give no empty words: ",a,,b" split at "," gives "a" and "b". After the last
// word at becomes npos, from which the next search finds nothing, and the loop ends. With no
// separators a text that is not empty is one word.
std::vector<std::string> wordsOf_(std::string_view text, std::string_view separators) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(separators, at)) != std::string_view::npos) {
        size_t end = text.find_first_of(separators, at);
        words.emplace_back(text.substr(at, end == std::string_view::npos ? text.npos : end - at));
        at = end;
    }
    return words;
}

int splitWordList_(const char* text, char*** words, int* count) {
    static keptList kept;
    // The earlier array dies here, so text must not be one of its words.
    kept.release();
    *words = nullptr;
    *count = 0;
    if (giveWords(plainWords(text), &kept.names, &kept.count) != 0) {
        return -1;
    }
    *words = kept.names;
    *count = kept.count;
    return 0;
}

int splitClusterList(const char* text, char*** names, int* count) {
    return giveWords(plainWords(text), names, count);
}

int splitHostList(const char* text, char*** names, int* count, int* unresolved, int resolve) {
    std::vector<std::string> hosts;
    *names = nullptr;
    *count = 0;
    if (splitHosts(text, hosts, unresolved, resolve) != 0) {
        return -1;
    }
    return giveWords(hosts, names, count);
}

int splitHostList_(const char* text, char*** names, int* count, int* unresolved, int resolve) {
    static keptList kept;
    return keepHosts(kept, text, names, count, unresolved, resolve);
}

int splitHostListStatic(const char* text, char*** names, int* count, int* unresolved, int resolve) {
    // Separate from the list in splitHostList_, so a result of one function outlives calls of the
    // other.
    static keptList kept;
    return keepHosts(kept, text, names, count, unresolved, resolve);
}

// The word "4,8" or "4/8" gives 4 and 8, "4" gives 4 and 2147483647, and ",8" gives 2147483647 and
// 8. No word at all returns 0 with both at 2147483647. After -1 the minimum may already be
// changed, so use the outputs only on 0.
int parseMinMaxPair_(char** cursor, int* minimum, int* maximum) {
    *minimum = INT_MAX;
    *maximum = INT_MAX;
    const char* word = takeNextWord_(cursor);
    if (word == nullptr) {
        return 0;
    }
    std::string text(word);
    size_t split = text.find_first_of(",/");
    bool hasMin = false;
    bool hasMax = false;
    if (!pairPart(text.substr(0, split), minimum, &hasMin) ||
        (split != std::string::npos && !pairPart(text.substr(split + 1), maximum, &hasMax))) {
        return -1;
    }
    // A separator alone, with both parts missing, is an error.
    return hasMin || hasMax ? 0 : -1;
}
