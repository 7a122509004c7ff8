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

#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/vyrRusage.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/events/eventRec.h"

namespace {

// getQuotedStr_ needs room for the rest of the line; one buffer per thread
// serves every field of a line.
thread_local std::vector<char> t_scratch;

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// White space as scanf skips it in the C locale, without a call per byte.
inline bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool equalsVersion(double v, double threshold) {
    return std::fabs(v - threshold) <= 0.00001 * std::fabs(v);
}

// A decimal integer as scanf's %d or %lld reads it, within [low, high].
bool scanInteger(const char* p, long long low, long long high, long long& value, const char** end) {
    while (blank(*p)) {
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
            const char* stop = nullptr;
            double d = scanDouble_(p, &stop);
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
    m_end = m_p + strlen(m_p);
    size_t need = static_cast<size_t>(m_end - m_p) + 1;
    if (t_scratch.size() < need) {
        t_scratch.resize(need);
    }
}

void bodyReader_::advance(size_t n) {
    for (size_t i = 0; i < n && *m_p != '\0'; ++i) {
        ++m_p;
    }
}

bool bodyReader_::scanGroup(std::initializer_list<numField_> fields, const char** end) {
    m_groupStart = m_p;
    const char* p = m_p;
    int index = 0;
    for (const numField_& field : fields) {
        ++index;
        const char* stop = p;
        if (!scanNumber_(p, field, &stop)) {
            m_failedField = *m_groupStart == '\0' ? 1 : index;
            return false;
        }
        p = stop;
    }
    *end = p;
    return true;
}

bool bodyReader_::numbers(std::initializer_list<numField_> fields) {
    const char* end = m_p;
    if (!scanGroup(fields, &end)) {
        return false;
    }
    m_p = end;
    advance(1);
    return true;
}

bool bodyReader_::numbersHere(std::initializer_list<numField_> fields, size_t* consumed) {
    const char* end = m_p;
    if (!scanGroup(fields, &end)) {
        return false;
    }
    *consumed = static_cast<size_t>(end - m_p);
    return true;
}

int bodyReader_::groupPosition() const {
    return static_cast<int>(m_groupStart - eventLineStart) + 1;
}

int bodyReader_::quoted(size_t minLength, size_t maxLength, size_t* length) {
    m_textStart = m_p;
    if (*m_p == '\0') {
        m_textFailure = 1;
        return 46;
    }
    int taken = getQuotedStr_(m_p, t_scratch.data(), static_cast<int>(t_scratch.size()));
    if (taken < 0) {
        m_textFailure = 2;
        return 46;
    }
    advance(static_cast<size_t>(taken));
    advance(1);
    *length = strlen(t_scratch.data());
    if (*length < minLength || (maxLength > 0 && *length > maxLength)) {
        m_textFailure = 3;
        return 46;
    }
    return 0;
}

int bodyReader_::text(char** out, size_t minLength, size_t maxLength) {
    *out = nullptr;
    size_t length = 0;
    READ_STEP_(quoted(minLength, maxLength, &length));
    *out = static_cast<char*>(malloc(length + 1));
    if (*out == nullptr) {
        m_textFailure = 4;
        return 55;
    }
    memcpy(*out, t_scratch.data(), length + 1);
    return 0;
}

int bodyReader_::textField(char* field, size_t size, size_t minLength) {
    size_t length = 0;
    READ_STEP_(quoted(minLength, size - 1, &length));
    memcpy(field, t_scratch.data(), length + 1);
    return 0;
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

size_t bodyReader_::left() const {
    return static_cast<size_t>(m_end - m_p);
}

size_t bodyReader_::roomFor(int count, size_t minChars) const {
    if (count <= 0) {
        return 0;
    }
    size_t most = left() / (minChars > 0 ? minChars : 1) + 1;
    return static_cast<size_t>(count) < most ? static_cast<size_t>(count) : most;
}

int readText_(bodyReader_& r, char** out, const char* name) {
    if (r.text(out) != 0) {
        return r.textError(name);
    }
    return 0;
}

int readField_(bodyReader_& r, char* field, size_t size, size_t minLength, const char* name) {
    if (r.textField(field, size, minLength) != 0) {
        return r.textError(name);
    }
    return 0;
}

int readInt_(bodyReader_& r, int* field, const char* format) {
    if (!r.numbers({asInt_(field)})) {
        EVENT_ERR_(format, r.groupPosition(), r.failedField());
        return 46;
    }
    return 0;
}

int readInt64_(bodyReader_& r, int64_t* field, const char* format) {
    if (!r.numbers({asInt64_(field)})) {
        EVENT_ERR_(format, r.groupPosition(), r.failedField());
        return 46;
    }
    return 0;
}

int emptyText_(char** out) {
    *out = strdup("");
    return *out != nullptr ? 0 : 55;
}

int gatedText_(bodyReader_& r, bool present, char** out, const char* name) {
    return present ? readText_(r, out, name) : emptyText_(out);
}

int readClusterIds_(bodyReader_& r, bool present, char** src, int64_t* srcJobId, char** dst,
                    int64_t* dstJobId) {
    READ_STEP_(gatedText_(r, present, src, "srcCluster"));
    if (present) {
        READ_STEP_(readInt64_(r, srcJobId, "%s offset[%d:%d] srcJobId"));
    }
    READ_STEP_(gatedText_(r, present, dst, "dstCluster"));
    if (present) {
        READ_STEP_(readInt64_(r, dstJobId, "%s offset[%d:%d] dstJobId"));
    }
    return 0;
}

int readTextList_(bodyReader_& r, int* count, char*** list, const char* listName) {
    *list = nullptr;
    if (*count <= 0) {
        return 0;
    }
    int wanted = *count;
    size_t room = r.roomFor(wanted, 2);
    *list = static_cast<char**>(calloc(room, sizeof(char*)));
    if (*list == nullptr) {
        *count = 0;
        return 55;
    }
    for (int i = 0; i < wanted; ++i) {
        if (!roomAt_(*list, room, static_cast<size_t>(i), static_cast<size_t>(wanted))) {
            *count = i;
            return 55;
        }
        int result = r.text(&(*list)[i]);
        if (result != 0) {
            *count = i;
            return result == 55 ? 55 : r.itemError(listName, i);
        }
    }
    return 0;
}

bool bodyReader_::word(char** out) {
    while (blank(*m_p)) {
        ++m_p;
    }
    const char* start = m_p;
    while (*m_p != '\0' && !blank(*m_p)) {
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

bool bodyReader_::skipWord() {
    while (blank(*m_p)) {
        ++m_p;
    }
    const char* start = m_p;
    while (*m_p != '\0' && !blank(*m_p)) {
        ++m_p;
    }
    advance(1);
    return m_p != start;
}

bool bodyReader_::wordField(char* field, size_t size) {
    while (blank(*m_p)) {
        ++m_p;
    }
    const char* start = m_p;
    while (*m_p != '\0' && !blank(*m_p)) {
        ++m_p;
    }
    size_t length = static_cast<size_t>(m_p - start);
    if (length == 0) {
        field[0] = '\0';
        return false;
    }
    size_t kept = length < size - 1 ? length : size - 1;
    memcpy(field, start, kept);
    field[kept] = '\0';
    advance(1);
    return true;
}

int userNameFromId_(int userId, char* userName, bool unknownForNone, const char* reader) {
    if (unknownForNone && userId == -1) {
        strcpy(userName, "unknown");
        return 0;
    }
    if (getVYRUserByUid_(userId, userName, 60) != 0) {
        // "%M" is the text of the base library's error, which the log puts
        // in; the compiler's format check does not know it.
        const char* failed = "%s: %s() failed. %M.";
        vy_syslog(3, failed, reader, "getVYRUserByUid_");
        return 53;
    }
    return 0;
}
