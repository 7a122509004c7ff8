/*
 * Turns a text of counted values or lines into calloc'd arrays through one shared routine,
 * scanInto, to which each public scanner passes a cutter, a reader and a release. The cutter,
 * nextValue or nextLine, ends a piece with a null character and moves the cursor past it; the
 * reader then fills one array element from that piece. Cutting is destructive, so a text that has
 * been cut cannot be scanned again from its start. Words and line rests in the records point into
 * the caller's text, while copied words, linked records and float vectors are allocations of their
 * own.
 */
#include "batchlib/calls/textScanners.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/baseServices.h"

namespace {

const char* const kBlanks = " \t\r\n";

// The next blank-separated value, cut in place; null at the end.
char* nextValue(char** cursor) {
    char* start = *cursor + strspn(*cursor, kBlanks);
    if (*start == '\0') {
        *cursor = start;
        return nullptr;
    }
    char* end = start + strcspn(start, kBlanks);
    // Only a blank is overwritten and stepped over. At the end of the text the cursor stays on the
    // terminator, so the next call returns null instead of reading past it.
    if (*end != '\0') {
        *end++ = '\0';
    }
    *cursor = end;
    return start;
}

// The next non-empty line, cut in place; null at the end.
char* nextLine(char** cursor) {
    char* p = *cursor;
    // Passing whole runs of line ends is what skips empty lines. A line holding only blanks is not
    // empty: it reaches the reader and fails there as a mismatch.
    while (*p == '\n' || *p == '\r') {
        ++p;
    }
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char* end = strchr(p, '\n');
    if (end != nullptr) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = p + strlen(p);
    }
    // A line ended by "\r\n" still carries the "\r" after the cut at "\n". Without this step it
    // would stay at the end of the rest texts that records keep.
    size_t length = strlen(p);
    if (length > 0 && p[length - 1] == '\r') {
        p[length - 1] = '\0';
    }
    return p;
}

bool wholeInt(const char* text, int* out) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    // Rejects a piece without digits, one with text behind the number, an overflow of long, and a
    // long outside int. The overflow shows only in errno, which strtol does not clear, hence the
    // reset above. "-7" passes; "12x" and "2147483648" fail.
    if (end == text || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool wholeFloat(const char* text, float* out) {
    char* end = nullptr;
    float value = strtof(text, &end);
    // The whole piece must be consumed: "2.5" and "1e3" pass, "2.5x" does not.
    if (end == text || *end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

// The common frame: the array of the expected size, one reading per value or
// line, and on failure the caller's release of what the readings made.
template <typename T, typename Next, typename Read, typename Release>
int scanInto(int* count, T** array, int expected, char* text, Next next, Read read,
             Release release) {
    *count = 0;
    *array = nullptr;
    // Tested before the text, so a null text is accepted when nothing is expected.
    if (expected == 0) {
        return 0;
    }
    if (expected < 0 || text == nullptr) {
        return -1;
    }
    // The zeroed memory is relied on: a pointer that a reader leaves unset is null, so a release
    // may free it.
    T* items = static_cast<T*>(calloc(static_cast<size_t>(expected), sizeof(T)));
    if (items == nullptr) {
        return -1;
    }
    char* cursor = text;
    int done = 0;
    // Reading stops once the expected number is reached and the surplus is ignored: "4 5 6" with 2
    // expected gives 4 and 5 and succeeds.
    for (; done < expected; ++done) {
        char* piece = next(&cursor);
        if (piece == nullptr || !read(piece, items[done])) {
            break;
        }
    }
    // The release sees finished elements only. The element whose reading failed is not among them,
    // so a reader must free its own partial allocations before it returns false.
    if (done < expected) {
        release(items, done);
        free(items);
        return -1;
    }
    *count = expected;
    *array = items;
    return 0;
}

// For elements that own no memory; the texts they may hold belong to the caller's buffer.
template <typename T>
void releaseNothing(T*, int) {}

// The rest of a line after the part a format consumed, blanks skipped.
char* restAfter(char* line, int consumed) {
    char* rest = line + consumed;
    return rest + strspn(rest, " \t");
}

}  // namespace

int scanIntList(int* count, int** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextValue,
        [](char* value, int& out) { return wholeInt(value, &out); }, releaseNothing<int>);
}

int scanFloatList(int* count, float** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextValue,
        [](char* value, float& out) { return wholeFloat(value, &out); }, releaseNothing<float>);
}

int scanWordList(int* count, char*** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextValue,
        [](char* value, char*& out) {
            out = putstr_(value);
            return out != nullptr;
        },
        [](char** words, int done) {
            // Each finished word is its own copy and has to go before scanInto frees the array
            // that points to it.
            for (int i = 0; i < done; ++i) {
                free(words[i]);
            }
        });
}

int scanInt4Lines(int* count, struct int4Rec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, int4Rec& out) {
            // sscanf returns the number of conversions, so a line with fewer than four numbers
            // fails, while text after the fourth is not looked at.
            return sscanf(line, "%d %d %d %d ", &out.values[0], &out.values[1], &out.values[2],
                          &out.values[3]) == 4;
        },
        releaseNothing<int4Rec>);
}

int scanInt3Lines(int* count, struct int3Rec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, int3Rec& out) {
            return sscanf(line, "%d %d %d ", &out.values[0], &out.values[1], &out.values[2]) == 3;
        },
        releaseNothing<int3Rec>);
}

void freeLinkedRecs(int count, struct linkedRec** array) {
    // The count must be the one the scanner gave, since each entry below it is freed. The words
    // and rests inside the records are not freed, as they lie in the scanned text.
    for (int i = 0; array != nullptr && i < count; ++i) {
        free(array[i]);
    }
    free(array);
}

int scanLinkedRecLines(int* count, struct linkedRec*** array, int expected, char* text,
                       void* owner) {
    return scanInto(
        count, array, expected, text, nextLine,
        [owner](char* line, linkedRec*& out) {
            auto* rec = static_cast<linkedRec*>(calloc(1, sizeof(linkedRec)));
            if (rec == nullptr) {
                return false;
            }
            // "%n" does not add to sscanf's result, so the -1 shows whether the format was matched
            // as far as that point. Once set, it is the offset at which the word starts.
            int consumed = -1;
            if (sscanf(line, "%d %d %" SCNd64 " %" SCNd64 " %d %n", &rec->first, &rec->second,
                       &rec->third, &rec->fourth, &rec->fifth, &consumed) != 5 ||
                consumed < 0) {
                free(rec);
                return false;
            }
            char* cursor = line + consumed;
            // The line is already terminated, so this cannot run into the next one. "1 2 3 4 5 w a
            // b" gives last "w" and rest "a b"; with nothing after "w" the rest is an empty text,
            // not null.
            rec->last = nextValue(&cursor);
            if (rec->last == nullptr) {
                free(rec);
                return false;
            }
            rec->rest = cursor + strspn(cursor, " \t");
            // The same pointer goes into each record as given, and freeLinkedRecs does not release
            // it.
            rec->owner = owner;
            out = rec;
            return true;
        },
        [](linkedRec** recs, int done) {
            for (int i = 0; i < done; ++i) {
                free(recs[i]);
            }
        });
}

int scanNumWordPairLines(int* count, struct numWordPairRec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, numWordPairRec& out) {
            int consumed = -1;
            if (sscanf(line, "%d %n", &out.number, &consumed) != 1 || consumed < 0) {
                return false;
            }
            char* cursor = line + consumed;
            // The order of the two calls sets which word is which: "7 a b c" gives 7, "a" and "b",
            // and "c" is ignored.
            out.first = nextValue(&cursor);
            out.second = nextValue(&cursor);
            return out.first != nullptr && out.second != nullptr;
        },
        releaseNothing<numWordPairRec>);
}

int scanSevenNumLines(int* count, struct sevenNumRec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, sevenNumRec& out) {
            int consumed = -1;
            if (sscanf(line, "%d %f %d %f %d %d %f %n", &out.i1, &out.f1, &out.i2, &out.f2, &out.i3,
                       &out.i4, &out.f3, &consumed) != 7 ||
                consumed < 0) {
                return false;
            }
            // The rest keeps its inner blanks, and is an empty text when nothing follows the
            // seventh number.
            out.rest = restAfter(line, consumed);
            return true;
        },
        releaseNothing<sevenNumRec>);
}

int scanTwoFloatLines(int* count, struct twoFloatRec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, twoFloatRec& out) {
            int consumed = -1;
            if (sscanf(line, "%f %f %d %n", &out.f1, &out.f2, &out.number, &consumed) != 3 ||
                consumed < 0) {
                return false;
            }
            out.rest = restAfter(line, consumed);
            return true;
        },
        releaseNothing<twoFloatRec>);
}

int scanWordRestLines(int* count, struct wordRestRec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, wordRestRec& out) {
            char* cursor = line;
            out.word = nextValue(&cursor);
            if (out.word == nullptr) {
                return false;
            }
            out.rest = cursor + strspn(cursor, " \t");
            return true;
        },
        releaseNothing<wordRestRec>);
}

void freeFloatVecRecs(int count, struct floatVecRec* array) {
    for (int i = 0; array != nullptr && i < count; ++i) {
        free(array[i].values);
    }
    free(array);
}

int scanFloatVecLines(int* count, struct floatVecRec** array, int expected, char* text) {
    return scanInto(
        count, array, expected, text, nextLine,
        [](char* line, floatVecRec& out) {
            int consumed = -1;
            if (sscanf(line, "%d %n", &out.count, &consumed) != 1 || consumed < 0 ||
                out.count < 0) {
                return false;
            }
            char* cursor = line + consumed;
            // A count of 0 allocates nothing and leaves values null: "0 9 x" gives number 9 and
            // rest "x".
            if (out.count > 0) {
                out.values =
                    static_cast<float*>(calloc(static_cast<size_t>(out.count), sizeof(float)));
                if (out.values == nullptr) {
                    return false;
                }
            }
            for (int i = 0; i < out.count; ++i) {
                // Reset for each value, or the offset of the previous one would hide a match that
                // never reached "%n". The offset counts from the cursor, which therefore moves on
                // after each float. In "2 1.5 2.5 7 x" the loop takes 1.5 and 2.5 and leaves "7 x"
                // for the number and the rest.
                consumed = -1;
                if (sscanf(cursor, "%f %n", &out.values[i], &consumed) != 1 || consumed < 0) {
                    free(out.values);
                    out.values = nullptr;
                    return false;
                }
                cursor += consumed;
            }
            consumed = -1;
            // The floats are complete here but the record is not, so they are freed on this path
            // too.
            if (sscanf(cursor, "%d %n", &out.number, &consumed) != 1 || consumed < 0) {
                free(out.values);
                out.values = nullptr;
                return false;
            }
            out.rest = restAfter(cursor, consumed);
            return true;
        },
        [](floatVecRec* recs, int done) {
            for (int i = 0; i < done; ++i) {
                free(recs[i].values);
            }
        });
}
