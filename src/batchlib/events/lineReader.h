#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// How every record reader walks a line's body: numbers read as the C
// library's scanf would, but refused when out of range; quoted texts; the
// format-version gates; and the failure texts appended to vyqEventErrMsg with
// positions counted from the line's start.

// Format-version gates: v equals X within 0.00001 x |v|.
bool versionFrom_(double threshold);
bool versionAbove_(double threshold);

// One number of a group: its form and where it goes.
struct numField_ {
    char form;  // 'd' int, 'L' 64-bit, 't' 64-bit time read as a 32-bit decimal, 'f', 'F'
    void* at;
};
inline numField_ asInt_(int* at) {
    return {'d', at};
}
inline numField_ asInt64_(int64_t* at) {
    return {'L', at};
}
inline numField_ asTime32_(int64_t* at) {
    return {'t', at};
}
inline numField_ asFloat_(float* at) {
    return {'f', at};
}
inline numField_ asDouble_(double* at) {
    return {'F', at};
}

// Scans one value as scanf's conversion of its form (leading white space, a
// sign) at p; false for no number or one out of the form's range. end is
// where the number ends.
bool scanNumber_(const char* p, numField_ field, const char** end);

// Appends one failure text to vyqEventErrMsg, within its size. The format
// begins with the "%s" that stands for the text already there, which takes
// the empty text as its value: EVENT_ERR_ passes it.
void appendEventErr_(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define EVENT_ERR_(format, ...) appendEventErr_(format, "", ##__VA_ARGS__)

// The failure text of the group that reader r failed to read, in the form
// "%s offset[%d:%d]..." with the caller's further values; gives 46.
#define NUMBERS_ERR_(r, format, ...) \
    (EVENT_ERR_(format, (r).groupPosition(), (r).failedField(), ##__VA_ARGS__), 46)

class bodyReader_;

// A quoted field into an owned text, with the field's failure text.
int readText_(bodyReader_& r, char** out, const char* name);
// A quoted field into a fixed field of size bytes, at least minLength long.
int readField_(bodyReader_& r, char* field, size_t size, size_t minLength, const char* name);
// An owned empty text: the value of a text whose field the line lacks.
int emptyText_(char** out);
// A quoted field when present, else an owned empty text.
int gatedText_(bodyReader_& r, bool present, char** out, const char* name);
// count quoted texts into a new array (none for a count of 0 or less); on a
// failure the count is cut to the texts stored and the item's text appended.
int readTextList_(bodyReader_& r, int* count, char*** list, const char* listName);

// A line without a user name has the user's id only: the name is looked up
// into the 60-byte field. -1 gives "unknown" when unknownForNone is set. 0, or
// 53 with a level-3 log line naming the reader.
int userNameFromId_(int userId, char* userName, bool unknownForNone, const char* reader);

// One number with its failure text, a format "%s offset[%d:%d]...".
int readInt_(bodyReader_& r, int* field, const char* format);
int readInt64_(bodyReader_& r, int64_t* field, const char* format);

// An array read entry by entry whose room was sized to what the line can
// hold: grows it (zeroed) when entry i does not fit; false when memory runs out.
template <typename T>
bool roomAt_(T*& array, size_t& room, size_t i, size_t wanted) {
    if (i < room) {
        return true;
    }
    size_t grown = room * 2 > i ? room * 2 : i + 1;
    grown = grown < wanted ? grown : wanted;
    auto* more = static_cast<T*>(realloc(array, grown * sizeof(T)));
    if (more == nullptr) {
        return false;
    }
    memset(static_cast<void*>(more + room), 0, (grown - room) * sizeof(T));
    array = more;
    room = grown;
    return true;
}

// The clusters a job came from and went to with its ids there: two quoted
// texts each followed by a 64-bit id, or owned empty texts when absent.
int readClusterIds_(bodyReader_& r, bool present, char** src, int64_t* srcJobId, char** dst,
                    int64_t* dstJobId);

// Reads wanted entries, one by one, into a new zeroed array sized to what the
// rest of the line can hold (minChars for the smallest entry) and grown if it
// holds more after all. count tells the entries begun, so that a failed step
// leaves an array whose counted entries can be released. 0, 55, or the result
// of the step that failed.
template <typename T, typename ReadEntry>
int readEntries_(bodyReader_& r, int wanted, size_t minChars, T** array, int* count,
                 ReadEntry readEntry);

// Stops a reader at the first failed step with that step's result.
#define READ_STEP_(expr)    \
    do {                    \
        int step_ = (expr); \
        if (step_ != 0) {   \
            return step_;   \
        }                   \
    } while (0)

class bodyReader_ {
  public:
    explicit bodyReader_(const char* body);

    const char* pos() const { return m_p; }
    bool atEnd() const { return *m_p == '\0'; }
    // Moves the position on (past n characters, never past the line's end).
    void advance(size_t n);

    // Reads a group of numbers; on failure remembers the group's position
    // (from 1) and the number (from 1) of the first value not read.
    bool numbers(std::initializer_list<numField_> fields);
    // The same without moving on; consumed is what the group took.
    bool numbersHere(std::initializer_list<numField_> fields, size_t* consumed);
    int groupPosition() const;
    // Makes a group that the caller scanned itself the failed group.
    void failGroup(const char* start, int failedField) {
        m_groupStart = start;
        m_failedField = *start == '\0' ? 1 : failedField;
    }
    int failedField() const { return m_failedField; }

    // Reads a quoted text into a new owned copy (0), or fails: 46 when there
    // is none, 55 when memory runs out. minLength and maxLength bound it (0:
    // no bound).
    int text(char** out, size_t minLength = 0, size_t maxLength = 0);
    // Reads a quoted text into a fixed field of size bytes: 46 when it is
    // longer than size - 1 or shorter than minLength.
    int textField(char* field, size_t size, size_t minLength);
    // Appends "%s offset[position:1]: name" for the quoted field that failed,
    // with the position the failure calls for; gives the failure's number.
    int textError(const char* name);
    // The same for an item of a list: "%s offset[%d:1]: %s[%d]".
    int itemError(const char* list, int index);

    // Reads a blank-free word into an owned copy; false at the end.
    bool word(char** out);
    // Passes over one blank-free word and the blank after it; false at the end.
    bool skipWord();
    // Reads a blank-free word into a field of size bytes, keeping its first
    // size - 1 characters and passing over the rest; false at the end.
    bool wordField(char* field, size_t size);

    // The characters left on the line.
    size_t left() const;
    // Room for a list of count items of at least minChars characters each:
    // count, or fewer when the rest of the line cannot hold them all (the read
    // then fails before the room ends), so a count on a line never allocates
    // more than the line could fill.
    size_t roomFor(int count, size_t minChars) const;

  private:
    // The quoted text at the position into the work buffer, its length within
    // the bounds: 0, or 46 with the failure noted for textError.
    int quoted(size_t minLength, size_t maxLength, size_t* length);
    bool scanGroup(std::initializer_list<numField_> fields, const char** end);

    const char* m_p;
    const char* m_end;
    const char* m_groupStart = nullptr;
    int m_failedField = 0;
    const char* m_textStart = nullptr;
    int m_textFailure = 0;  // 1 line ended, 2 no quoted text, 3 out of bounds, 4 no memory
};

template <typename T, typename ReadEntry>
int readEntries_(bodyReader_& r, int wanted, size_t minChars, T** array, int* count,
                 ReadEntry readEntry) {
    *count = 0;
    *array = nullptr;
    if (wanted <= 0) {
        return 0;
    }
    size_t room = r.roomFor(wanted, minChars);
    *array = static_cast<T*>(calloc(room, sizeof(T)));
    if (*array == nullptr) {
        return 55;
    }
    for (int i = 0; i < wanted; ++i) {
        if (!roomAt_(*array, room, static_cast<size_t>(i), static_cast<size_t>(wanted))) {
            return 55;
        }
        *count = i + 1;
        READ_STEP_(readEntry((*array)[i], i));
    }
    return 0;
}
