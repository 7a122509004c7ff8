#pragma once

#include <cstddef>
#include <cstdint>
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
    int groupPosition() const;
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
    // The text read last by text() or textField(), valid until the next read.
    const char* lastText() const;

    // Reads a blank-free word into an owned copy; false at the end.
    bool word(char** out);

  private:
    const char* m_p;
    const char* m_groupStart = nullptr;
    int m_failedField = 0;
    const char* m_textStart = nullptr;
    int m_textFailure = 0;  // 1 line ended, 2 no quoted text, 3 out of bounds, 4 no memory
};
