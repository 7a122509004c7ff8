/*
 * Moves a cursor through a text and hands back words, tokens and bracketed values as terminated
 * copies; the text itself is not changed. Most of the copying runs through copyWhile, which stops
 * at a test, and takeSpan, which takes a stretch already measured. The three delimited value
 * readers share delimitedValue and its two per-thread buffers, so a result of one lasts only until
 * the same thread calls one of the three again. Null can mean the end of the text or an error, and
 * vyerrno tells them apart where a reader sets it. parseString2Tokens works without a cursor and
 * gives heap copies instead.
 */
#include "batchlib/base/wordReader.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/threadBuf.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

namespace {

// The cast matters where char is signed: isspace is undefined for the negative values that bytes
// above 127 would become.
inline bool isSpace(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// Copies characters from the cursor while keep() holds, into the buffer of the
// size; the result ends after the last character copied.
template <typename Keep>
size_t copyWhile(char** cursor, char* buffer, size_t size, Keep keep) {
    size_t n = 0;
    char* p = *cursor;
    // One place is held back for the terminator, so size must be at least 1. The cursor stops on
    // the first character not copied: with a size of 4, "abcdef" gives "abc" and the next read
    // starts at "d".
    while (*p != '\0' && keep(*p) && n + 1 < size) {
        buffer[n++] = *p++;
    }
    buffer[n] = '\0';
    *cursor = p;
    return n;
}

// White space is skipped through the caller's cursor, so when nothing follows it the cursor is
// left on the terminator and further calls give null as well.
char* wordInto(char** cursor, char* buffer, size_t size) {
    if (cursor == nullptr || *cursor == nullptr || buffer == nullptr || size == 0) {
        return nullptr;
    }
    while (isSpace(**cursor)) {
        ++*cursor;
    }
    if (**cursor == '\0') {
        return nullptr;
    }
    copyWhile(cursor, buffer, size, [](char c) { return !isSpace(c); });
    return buffer;
}

// The characters from start to end (at most size - 1 of them) into the
// buffer; the cursor moves past what was copied.
char* takeSpan(char** cursor, char* start, const char* end, char* buffer, size_t size) {
    // The end must not lie before the start, since the difference is taken as unsigned. After a
    // cut the cursor stands on the first character left out, so the rest can still be read.
    size_t length = static_cast<size_t>(end - start);
    if (length > size - 1) {
        length = size - 1;
    }
    memcpy(buffer, start, length);
    buffer[length] = '\0';
    *cursor = start + length;
    return buffer;
}

char* bracketWordInto(char** cursor, char* buffer, size_t size) {
    if (cursor == nullptr || *cursor == nullptr || buffer == nullptr || size == 0) {
        return nullptr;
    }
    char* p = *cursor;
    while (isSpace(*p)) {
        ++p;
    }
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    size_t n = 0;
    // A flag, not a depth: the first "]" ends the group however many "[" came before. "a[1, 2] b"
    // gives "a[1,2]" and leaves the cursor on the blank before "b".
    bool inBracket = false;
    while (*p != '\0' && n + 1 < size) {
        if (*p == '[') {
            inBracket = true;
        } else if (*p == ']') {
            inBracket = false;
        } else if (isSpace(*p)) {
            if (!inBracket) {
                break;
            }
            ++p;
            continue;
        }
        buffer[n++] = *p++;
    }
    buffer[n] = '\0';
    *cursor = p;
    return buffer;
}

// The value readers' result buffer and their word buffer, per thread.
thread_local vyThreadBuf_ t_valueResult;
// A plain word is handed back straight from this buffer, a delimited value from t_valueResult. Two
// buffers are needed because further words are read while the joined value is still growing.
thread_local vyThreadBuf_ t_valueWord;

// The word after the separator at the end of the result, whose first `used`
// characters are taken; the room doubles, so a value of many words is not
// copied once per word.
bool appendWord(vyThreadBuf_& result, size_t& used, const char* separator, const char* word) {
    size_t sepLength = strlen(separator);
    size_t wordLength = strlen(word);
    size_t need = used + sepLength + wordLength + 1;
    if (need > result.size && !result.grow(need > result.size * 2 ? need : result.size * 2)) {
        return false;
    }
    memcpy(result.data + used, separator, sepLength);
    // The copy brings the word's terminator along, but used does not count it, so the next
    // separator overwrites it and the text stays ended between calls.
    memcpy(result.data + used + sepLength, word, wordLength + 1);
    used += sepLength + wordLength;
    return true;
}

// The buffer made at least this large, its first byte the end of an empty
// text; kept from one value to the next rather than made again for each.
bool fitBuffer(vyThreadBuf_& buffer, size_t bytes) {
    if (buffer.size < bytes && !buffer.renew(bytes)) {
        return false;
    }
    buffer.data[0] = '\0';
    return true;
}

// The closing character that ends a value: followed by the end or white space
// it ends the text; glued to more text it is a syntax error.
char* endValueAt(char* close) {
    if (close[1] != '\0' && !isSpace(close[1])) {
        t_valueResult.release();
        vyerrno = 68;
        return nullptr;
    }
    *close = '\0';
    return t_valueResult.data;
}

// Plain joins words by one blank and lets a closing character standing alone end the value.
// KeepBlanks appends each further word with the white space before it. Nested passes over inner
// pairs before it accepts a closing character.
enum class ValueMode { Plain, KeepBlanks, Nested };

// The first closing character at depth 0, counting openings; null when none.
char* nestedClose(char* text, char open, char close) {
    // The value's own opening character must already be gone from the text. In "a(b)c)" the inner
    // pair takes the depth to 1 and back to 0, so the last ")" is returned.
    int depth = 0;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == open) {
            ++depth;
        } else if (*p == close) {
            if (depth == 0) {
                return p;
            }
            --depth;
        }
    }
    return nullptr;
}

// Reads one word; without the opening character it is the result. Otherwise words are added until
// a closing character turns up: for "(a b) c" the result grows from "a" to "a b)", is cut to "a
// b", and the cursor stays before "c".
char* delimitedValue(char** cursor, char open, char close, ValueMode mode) {
    if (cursor == nullptr || *cursor == nullptr) {
        return nullptr;
    }
    // Cleared first so that null with vyerrno still 0 means the text had no more words, while an
    // unterminated value gives null with 68.
    vyerrno = 0;
    // Measured before the cursor moves, so no word of the remaining text can be cut, neither the
    // first nor those read in the loop.
    size_t wordSize = strlen(*cursor) + 512;
    if (!fitBuffer(t_valueWord, wordSize)) {
        vyerrno = 98;
        return nullptr;
    }
    char* word = wordInto(cursor, t_valueWord.data, wordSize);
    if (word == nullptr) {
        return nullptr;
    }
    if (word[0] != open) {
        return word;
    }
    // An opening character standing alone, as in "( a )", leaves the value to start with the next
    // word; a glued one, as in "(a )", is just stepped over.
    if (word[1] == '\0') {
        word = wordInto(cursor, t_valueWord.data, wordSize);
        if (word == nullptr) {
            vyerrno = 68;
            return nullptr;
        }
    } else {
        ++word;
    }
    size_t length = strlen(word);
    if (!fitBuffer(t_valueResult, length * 2 > 512 ? length * 2 : 512)) {
        vyerrno = 23;
        return nullptr;
    }
    // Copied out before the loop, because wordInto writes the following words over t_valueWord.
    memcpy(t_valueResult.data, word, length + 1);
    size_t used = length;
    char* found = mode == ValueMode::Nested ? nestedClose(t_valueResult.data, open, close)
                                            : strchr(t_valueResult.data, close);
    while (found == nullptr) {
        char* next = mode == ValueMode::KeepBlanks ? nextWordKeepBlanks_(cursor)
                                                   : wordInto(cursor, t_valueWord.data, wordSize);
        if (next == nullptr) {
            t_valueResult.release();
            vyerrno = 68;
            return nullptr;
        }
        // Ends the value before a separator is added, so "( a )" gives "a" with no trailing blank.
        if (mode == ValueMode::Plain && next[0] == close && next[1] == '\0') {
            return t_valueResult.data;
        }
        // Plain and KeepBlanks search only from here on, while Nested must count again from the
        // start, since openings in earlier words decide the depth.
        size_t before = used;
        if (!appendWord(t_valueResult, used, mode == ValueMode::KeepBlanks ? "" : " ", next)) {
            vyerrno = 23;
            return t_valueResult.data;
        }
        // No closing character came before: only the new word can hold one.
        found = mode == ValueMode::Nested ? nestedClose(t_valueResult.data, open, close)
                                          : strrchr(t_valueResult.data + before, close);
    }
    // This mode cuts at the closing character without endValueAt's check, so text glued behind it
    // is no syntax error here.
    if (mode == ValueMode::KeepBlanks) {
        *found = '\0';
        return t_valueResult.data;
    }
    return endValueAt(found);
}

}  // namespace

char* takeNextWord_(char** cursor) {
    thread_local char word[4096];
    return wordInto(cursor, word, sizeof word);
}

char* nextWordToBuf_(char** cursor, char* buffer, int size) {
    // A negative size would become a huge size_t in the cast below and lift the bound on the copy.
    if (size <= 0) {
        return nullptr;
    }
    return wordInto(cursor, buffer, static_cast<size_t>(size));
}

char* nextListWord_(char** cursor) {
    thread_local char word[4608];
    if (cursor == nullptr || *cursor == nullptr) {
        return nullptr;
    }
    while (isSpace(**cursor)) {
        ++*cursor;
    }
    // The stop character is not consumed. For "a,b" the first call gives "a" and leaves the cursor
    // on ","; until the caller steps over it, further calls give null.
    size_t n = copyWhile(cursor, word, sizeof word,
                         [](char c) { return !isSpace(c) && c != ',' && c != '[' && c != ']'; });
    return n == 0 ? nullptr : word;
}

// Shares nextListWord_'s buffer, so a result of either function is overwritten by the next call of
// the other.
char* nextKeyword_(char** cursor) {
    return nextListWord_(cursor);
}

char* nextKeyValueWord_(char** cursor) {
    thread_local char word[512];
    if (cursor == nullptr || *cursor == nullptr) {
        return nullptr;
    }
    char* p = *cursor;
    // Only one character is skipped, so an empty part shows up as an empty string, not as null:
    // "a==b" gives "a", "" and "b" in three calls.
    if (*p == '=' || *p == ':' || *p == ' ') {
        ++p;
    }
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    size_t length = strcspn(p, ":=");
    // The cursor has not moved yet, so a caller that repeats the call after this null gets the
    // same null again.
    if (length >= sizeof word) {
        return nullptr;
    }
    memcpy(word, p, length);
    word[length] = '\0';
    *cursor = p + length;
    return word;
}

char* nextWordDelim_(char** cursor, const char* delimiters) {
    thread_local char word[4096];
    if (cursor == nullptr || *cursor == nullptr) {
        return nullptr;
    }
    while (isSpace(**cursor)) {
        ++*cursor;
    }
    char* p = *cursor;
    if (*p == '\0') {
        return nullptr;
    }
    char* end = nullptr;
    // With "'" as delimiter, "'a b' c" gives "'a b'" with both quotes, and the cursor stays on the
    // blank before "c". Null delimiters leave only the plain word case.
    if (delimiters != nullptr && strchr(delimiters, *p) != nullptr) {
        char* close = strchr(p + 1, *p);
        end = close != nullptr ? close + 1 : p + strlen(p);
    } else {
        end = p;
        while (*end != '\0' && !isSpace(*end)) {
            ++end;
        }
    }
    return takeSpan(cursor, p, end, word, sizeof word);
}

char* nextWordBracket_(char** cursor) {
    thread_local char word[4096];
    return bracketWordInto(cursor, word, sizeof word);
}

char* nextWordBracketToBuf_(char** cursor, char* buffer, int size) {
    if (size <= 0) {
        return nullptr;
    }
    return bracketWordInto(cursor, buffer, static_cast<size_t>(size));
}

char* nextWordKeepBlanks_(char** cursor) {
    thread_local char word[4096];
    if (cursor == nullptr || *cursor == nullptr) {
        return nullptr;
    }
    // The start is kept in front of the white space so that the span includes it. When only white
    // space is left, the result is null and the cursor does not move.
    char* start = *cursor;
    char* p = start;
    while (isSpace(*p)) {
        ++p;
    }
    if (*p == '\0') {
        return nullptr;
    }
    while (*p != '\0' && !isSpace(*p)) {
        ++p;
    }
    return takeSpan(cursor, start, p, word, sizeof word);
}

char* nextTokenDelim_(char** cursor, const char* delimiters) {
    thread_local char token[4608];
    if (cursor == nullptr || *cursor == nullptr || delimiters == nullptr) {
        return nullptr;
    }
    // strchr also finds the terminator of the delimiter text, so the end must be tested first or
    // the cursor would run past the text.
    while (**cursor != '\0' && strchr(delimiters, **cursor) != nullptr) {
        ++*cursor;
    }
    size_t n = copyWhile(cursor, token, sizeof token,
                         [delimiters](char c) { return strchr(delimiters, c) == nullptr; });
    return n == 0 ? nullptr : token;
}

char* nextTokenDelimAlloc_(char** cursor, const char* delimiters) {
    thread_local vyThreadBuf_ token;
    if (cursor == nullptr || *cursor == nullptr || delimiters == nullptr) {
        return nullptr;
    }
    if (!token.renew(4608)) {
        vyerrno = 23;
        return nullptr;
    }
    while (**cursor != '\0' && strchr(delimiters, **cursor) != nullptr) {
        ++*cursor;
    }
    size_t n = 0;
    while (**cursor != '\0' && strchr(delimiters, **cursor) == nullptr) {
        // Grows while one place is still free for the terminator: at a size of 4608 this happens
        // once 4607 characters are stored.
        if (n + 1 >= token.size && !token.grow(token.size + 512)) {
            vyerrno = 23;
            return nullptr;
        }
        token.data[n++] = *(*cursor)++;
    }
    token.data[n] = '\0';
    return n == 0 ? nullptr : token.data;
}

// The quotes are not part of the result. At the end of the text null comes back with vyerrno
// untouched, so a caller that must tell this from an error clears vyerrno beforehand.
char* nextQuotedToken_(char** cursor, const char* quotes) {
    thread_local char token[2048];
    if (cursor == nullptr || *cursor == nullptr || quotes == nullptr) {
        return nullptr;
    }
    while (**cursor == ' ') {
        ++*cursor;
    }
    if (**cursor == '\0') {
        return nullptr;
    }
    if (strchr(quotes, **cursor) != nullptr) {
        char* rest = *cursor + 1;
        char* closing = nullptr;
        for (const char* q = quotes; *q != '\0' && closing == nullptr; ++q) {
            closing = dbcsStrchr_(rest, *q);
        }
        // Neither this failure nor the over-long one below moves the cursor off the opening quote.
        if (closing == nullptr || closing == rest) {
            vyerrno = 126;
            return nullptr;
        }
        size_t length = static_cast<size_t>(closing - rest);
        if (length > sizeof token - 1) {
            // Cutting it would hand back another token than the text holds.
            vyerrno = 126;
            return nullptr;
        }
        memcpy(token, rest, length);
        token[length] = '\0';
        *cursor = closing + 1;
    } else {
        copyWhile(cursor, token, sizeof token,
                  [quotes](char c) { return c != ' ' && strchr(quotes, c) == nullptr; });
    }
    if (token[0] == '\0') {
        return nullptr;
    }
    // Reached after the cursor has passed the closing quote, so unlike the failures above a blank
    // token is consumed.
    if (strspn(token, " ") == strlen(token)) {
        vyerrno = 126;
        return nullptr;
    }
    return token;
}

char* getDelimitedValue_(char** cursor, char open, char close) {
    return delimitedValue(cursor, open, close, ValueMode::Plain);
}

char* getDelimitedValueKeepBlanks_(char** cursor, char open, char close) {
    return delimitedValue(cursor, open, close, ValueMode::KeepBlanks);
}

char* getDelimitedValueNested_(char** cursor, char open, char close) {
    return delimitedValue(cursor, open, close, ValueMode::Nested);
}

// Keeps its own buffer, apart from the delimited value readers. "[1, 2]" gives "1,2" with vyerrno
// 0; an unterminated group gives null with 68 and leaves the cursor on the opening character.
char* getBracketedNoBlanks_(char** cursor, char open, char close) {
    thread_local vyThreadBuf_ value;
    vyerrno = 0;
    if (cursor == nullptr || *cursor == nullptr || **cursor == '\0') {
        return nullptr;
    }
    while (isSpace(**cursor)) {
        ++*cursor;
    }
    if (!value.renew(512)) {
        vyerrno = 23;
        return nullptr;
    }
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= value.size && !value.grow(value.size + 512)) {
            return false;
        }
        value.data[n++] = c;
        value.data[n] = '\0';
        return true;
    };
    if (**cursor == open) {
        char* p = *cursor + 1;
        while (*p != '\0' && *p != close) {
            if (!isSpace(*p) && !put(*p)) {
                vyerrno = 23;
                return nullptr;
            }
            ++p;
        }
        if (*p != close) {
            vyerrno = 68;
            return nullptr;
        }
        *cursor = p + 1;
        return value.data;
    }
    while (**cursor != '\0' && !isSpace(**cursor)) {
        if (!put(**cursor)) {
            vyerrno = 23;
            return nullptr;
        }
        ++*cursor;
    }
    // Not a failure: the word is returned as usual, and 126 tells the caller that it had no
    // opening character.
    vyerrno = 126;
    return value.data;
}

// Who frees the result depends on the text: only the copy of a text without "[" is the caller's,
// the other belongs to this thread's buffer and must not be freed.
char* squeezeBracketBlanks_(const char* text) {
    thread_local vyThreadBuf_ squeezed;
    if (text == nullptr) {
        return nullptr;
    }
    if (strchr(text, '[') == nullptr) {
        return putstr_(text);
    }
    if (!squeezed.renew(strlen(text) + 1)) {
        return nullptr;
    }
    size_t n = 0;
    bool inBracket = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '[') {
            inBracket = true;
        } else if (*p == ']') {
            // Only blanks are dropped, and only inside brackets: "a[1, 2] b" becomes "a[1,2] b",
            // while a tab stays.
            inBracket = false;
        } else if (inBracket && *p == ' ') {
            continue;
        }
        squeezed.data[n++] = *p;
    }
    squeezed.data[n] = '\0';
    return squeezed.data;
}

int hasAnyChar_(const char* text, const char* set) {
    if (text == nullptr || set == nullptr) {
        return 0;
    }
    return strpbrk(text, set) != nullptr ? 1 : 0;
}

const char* lastOccurrence_(const char* text, const char* pattern) {
    // An empty pattern is refused because strstr matches it even at the terminator, from where p +
    // 1 would leave the text.
    if (text == nullptr || pattern == nullptr || *pattern == '\0') {
        return nullptr;
    }
    const char* last = nullptr;
    // Going on one character after each match also finds overlapping ones: "aa" in "aaa" is last
    // found at index 1.
    for (const char* p = strstr(text, pattern); p != nullptr; p = strstr(p + 1, pattern)) {
        last = p;
    }
    return last;
}

// "run 'a b' c" with extra 1 gives "run", "a b", "c" and a null place, and returns 3. The caller
// frees each token and the array. On failure neither output is written.
int parseString2Tokens(const char* text, int extra, char*** tokens, int* count) {
    static const char kFn[] = "parseString2Tokens()";
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", kFn);
        vy_syslog(LOG_DEBUG, "%s: string=%s extra=%d", kFn, text != nullptr ? text : "", extra);
    }
    if (text == nullptr || tokens == nullptr || count == nullptr) {
        return -1;
    }
    char** array = nullptr;
    int n = 0;
    // n rises only after a copy has succeeded, so the places below it are exactly the ones to
    // free.
    auto fail = [&]() {
        for (int i = 0; i < n; ++i) {
            free(array[i]);
        }
        free(array);
        return -2;
    };
    const char* p = text;
    for (;;) {
        while (isSpace(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        const char* start = p;
        const char* end = nullptr;
        if (*p == '\'') {
            start = p + 1;
            end = strchr(start, '\'');
            if (end == nullptr) {
                if (logclass & LC_TRACE) {
                    vy_syslog(LOG_DEBUG, "%s: Unmatched '", kFn);
                }
                return fail();
            }
            p = end + 1;
        } else {
            end = p;
            // A quote ends a plain token too, so "ab'c d'" gives two tokens, "ab" and "c d".
            while (*end != '\0' && *end != ' ' && *end != '\'') {
                ++end;
            }
            p = end;
        }
        // Kept apart from array because a failed realloc leaves the old block allocated, and
        // fail() still has to free it.
        auto** grown = static_cast<char**>(realloc(array, sizeof(char*) * (n + 1)));
        if (grown == nullptr) {
            return fail();
        }
        array = grown;
        array[n] = strndup(start, static_cast<size_t>(end - start));
        if (array[n] == nullptr) {
            return fail();
        }
        ++n;
    }
    if (n == 0) {
        return fail();
    }
    // The extra places are set to null but not counted. With extra 0 the array has no null at its
    // end, so callers must go by the count.
    if (extra > 0) {
        auto** grown = static_cast<char**>(realloc(array, sizeof(char*) * (n + extra)));
        if (grown == nullptr) {
            return fail();
        }
        array = grown;
        for (int i = n; i < n + extra; ++i) {
            array[i] = nullptr;
        }
    }
    *tokens = array;
    *count = n;
    return n;
}
