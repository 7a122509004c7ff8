// The field readers every record reader uses.
#include "batchlib/events/lineReader.h"

#include <locale.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/calls/baseServices.h"
#include "batchlib/events/eventRec.h"

namespace {

// getQuotedStr_ needs room for the rest of the line; one buffer per thread
// serves every field of a line.
thread_local std::vector<char> t_scratch;

char* scratchFor(const char* text) {
    size_t need = strlen(text) + 1;
    if (t_scratch.size() < need) {
        t_scratch.resize(need);
    }
    return t_scratch.data();
}

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool equalsVersion(double v, double threshold) {
    return std::fabs(v - threshold) <= 0.00001 * std::fabs(v);
}

// A decimal integer as scanf's %d or %lld reads it, within [low, high].
bool scanInteger(const char* p, long long low, long long high, long long& value, const char** end) {
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    // The magnitude is gathered unsigned: -9223372036854775808 fits only so.
    unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(low)
                                        : static_cast<unsigned long long>(high);
    unsigned long long magnitude = 0;
    bool tooLarge = false;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (magnitude > (limit - digit) / 10) {
            tooLarge = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    *end = p;
    if (tooLarge) {
        return false;
    }
    value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    return true;
}

}  // namespace

bool versionFrom_(double threshold) {
    double v = version;
    return v > threshold || equalsVersion(v, threshold);
}

bool versionAbove_(double threshold) {
    double v = version;
    return v > threshold && !equalsVersion(v, threshold);
}

bool scanNumber_(const char* p, numField_ field, const char** end) {
    long long value = 0;
    switch (field.form) {
        case 'd':
            if (!scanInteger(p, INT_MIN, INT_MAX, value, end)) {
                return false;
            }
            *static_cast<int*>(field.at) = static_cast<int>(value);
            return true;
        case 't':
            if (!scanInteger(p, INT_MIN, INT_MAX, value, end)) {
                return false;
            }
            *static_cast<int64_t*>(field.at) = value;
            return true;
        case 'L':
            if (!scanInteger(p, LLONG_MIN, LLONG_MAX, value, end)) {
                return false;
            }
            *static_cast<int64_t*>(field.at) = value;
            return true;
        case 'f': {
            char* stop = nullptr;
            float f = strtof_l(p, &stop, cLocale());
            if (stop == p) {
                return false;
            }
            *static_cast<float*>(field.at) = f;
            *end = stop;
            return true;
        }
        case 'F': {
            char* stop = nullptr;
            double d = strtod_l(p, &stop, cLocale());
            if (stop == p) {
                return false;
            }
            *static_cast<double*>(field.at) = d;
            *end = stop;
            return true;
        }
        default:
            return false;
    }
}

void appendEventErr_(const char* format, ...) {
    char part[sizeof vyqEventErrMsg];
    va_list args;
    va_start(args, format);
    vsnprintf(part, sizeof part, format, args);
    va_end(args);
    size_t used = strnlen(vyqEventErrMsg, sizeof vyqEventErrMsg - 1);
    snprintf(vyqEventErrMsg + used, sizeof vyqEventErrMsg - used, "%s", part);
}

bodyReader_::bodyReader_(const char* body) : m_p(body != nullptr ? body : "") {
    scratchFor(m_p);
}

void bodyReader_::advance(size_t n) {
    for (size_t i = 0; i < n && *m_p != '\0'; ++i) {
        ++m_p;
    }
}

bool bodyReader_::numbers(std::initializer_list<numField_> fields) {
    m_groupStart = m_p;
    const char* p = m_p;
    int index = 0;
    for (const numField_& field : fields) {
        ++index;
        const char* end = p;
        if (!scanNumber_(p, field, &end)) {
            m_failedField = *m_groupStart == '\0' ? 1 : index;
            return false;
        }
        p = end;
    }
    m_p = p;
    advance(1);
    return true;
}

int bodyReader_::groupPosition() const {
    return static_cast<int>(m_groupStart - eventLineStart) + 1;
}

int bodyReader_::text(char** out, size_t minLength, size_t maxLength) {
    m_textStart = m_p;
    *out = nullptr;
    if (*m_p == '\0') {
        m_textFailure = 1;
        return 46;
    }
    char* buffer = t_scratch.data();
    int taken = getQuotedStr_(m_p, buffer);
    if (taken < 0) {
        m_textFailure = 2;
        return 46;
    }
    advance(static_cast<size_t>(taken));
    advance(1);
    size_t length = strlen(buffer);
    if (length < minLength || (maxLength > 0 && length > maxLength)) {
        m_textFailure = 3;
        return 46;
    }
    *out = strdup(buffer);
    if (*out == nullptr) {
        m_textFailure = 4;
        return 55;
    }
    return 0;
}

int bodyReader_::textField(char* field, size_t size, size_t minLength) {
    m_textStart = m_p;
    if (*m_p == '\0') {
        m_textFailure = 1;
        return 46;
    }
    char* buffer = t_scratch.data();
    int taken = getQuotedStr_(m_p, buffer);
    if (taken < 0) {
        m_textFailure = 2;
        return 46;
    }
    advance(static_cast<size_t>(taken));
    advance(1);
    size_t length = strlen(buffer);
    if (length < minLength || length + 1 > size) {
        m_textFailure = 3;
        return 46;
    }
    memcpy(field, buffer, length + 1);
    return 0;
}

const char* bodyReader_::lastText() const {
    return t_scratch.data();
}

int bodyReader_::textError(const char* name) {
    int offset = 0;
    switch (m_textFailure) {
        case 1:
            offset = static_cast<int>(m_textStart - eventLineStart);
            break;
        case 2:
            offset = static_cast<int>(m_textStart - eventLineStart) + 1;
            break;
        case 3:
            offset = static_cast<int>(m_p - eventLineStart) + 1;
            break;
        default:
            return 55;
    }
    EVENT_ERR_("%s offset[%d:1]: %s", offset, name);
    return 46;
}

int bodyReader_::itemError(const char* list, int index) {
    if (m_textFailure == 4) {
        return 55;
    }
    int offset = static_cast<int>(m_textStart - eventLineStart) + 1;
    EVENT_ERR_("%s offset[%d:1]: %s[%d]", offset, list, index);
    return 46;
}

bool bodyReader_::word(char** out) {
    while (isspace(static_cast<unsigned char>(*m_p))) {
        ++m_p;
    }
    const char* start = m_p;
    while (*m_p != '\0' && !isspace(static_cast<unsigned char>(*m_p))) {
        ++m_p;
    }
    if (m_p == start) {
        *out = nullptr;
        return false;
    }
    *out = strndup(start, static_cast<size_t>(m_p - start));
    advance(1);
    return *out != nullptr;
}
