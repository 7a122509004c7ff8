#include "batchlib/events/lineWriter.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/baseServices.h"

lineWriter_::lineWriter_() {
    m_stream = open_memstream(&m_buffer, &m_size);
    m_failed = m_stream == nullptr;
}

lineWriter_::~lineWriter_() {
    if (m_stream != nullptr) {
        fclose(m_stream);
    }
    free(m_buffer);
}

void lineWriter_::print(const char* format, ...) {
    if (m_failed) {
        return;
    }
    va_list args;
    va_start(args, format);
    check(vfprintf(m_stream, format, args));
    va_end(args);
}

void lineWriter_::time32(int64_t value) {
    print(" %d", time32_(value));
}

void lineWriter_::text(const char* value) {
    if (m_failed) {
        return;
    }
    if (value == nullptr) {
        m_failed = true;
        return;
    }
    // A line end inside a text would end the record's line early.
    if (strchr(value, '\n') == nullptr) {
        check(putQuotedStr_(m_stream, value));
        return;
    }
    char* copy = strdup(value);
    if (copy == nullptr) {
        m_failed = true;
        return;
    }
    stripNewlines_(copy);
    check(putQuotedStr_(m_stream, copy));
    free(copy);
}

void lineWriter_::textOrEmpty(const char* value) {
    text(value != nullptr ? value : "");
}

int lineWriter_::finish(FILE* out) {
    if (m_failed || m_stream == nullptr) {
        return 54;
    }
    if (fflush(m_stream) != 0) {
        return 54;
    }
    if (m_size > 0 && fwrite(m_buffer, 1, m_size, out) != m_size) {
        return 54;
    }
    return 0;
}

void writeClusterIds_(lineWriter_& w, const char* src, int64_t srcJobId, const char* dst,
                      int64_t dstJobId) {
    w.text(src);
    w.print(" %lld", static_cast<long long>(srcJobId));
    w.text(dst);
    w.print(" %lld", static_cast<long long>(dstJobId));
}
