#include "execution/WKMemArchive.h"

#include <cstring>
#include <new>

#include "common/WKException.h"

namespace {
constexpr int kGrowth = 4096;
}  // namespace

WKMemArchive::WKMemArchive(int capacity) : m_owns(true) {
    m_capacity = capacity > 0 ? capacity : kGrowth;
    m_owned.assign(static_cast<size_t>(m_capacity), '\0');
    m_data = m_owned.data();
}

WKMemArchive::WKMemArchive(const char* data, int length)
    : m_data(data), m_capacity(length > 0 ? length : 0) {}

void WKMemArchive::write(const void* bytes, int length) {
    if (!m_owns) {
        throw WKCommonException(1, 3);
    }
    try {
        while (m_capacity - m_position < length) {
            m_capacity += kGrowth;
            m_owned.resize(static_cast<size_t>(m_capacity), '\0');
        }
    } catch (const std::bad_alloc&) {
        throw WKCommonException(1, 3);
    }
    m_data = m_owned.data();
    memcpy(m_owned.data() + m_position, bytes, static_cast<size_t>(length));
    m_position += length;
}

void WKMemArchive::read(void* bytes, int length) {
    if (length < 0 || m_capacity - m_position < length) {
        throw WKCommonException(1, 3);
    }
    memcpy(bytes, m_data + m_position, static_cast<size_t>(length));
    m_position += length;
}

void WKMemArchive::writeInt(int32_t value) {
    write(&value, sizeof value);
}

void WKMemArchive::writeDouble(double value) {
    write(&value, sizeof value);
}

void WKMemArchive::writeString(const std::string& text) {
    // The NUL ends the text on the wire: what follows an embedded one is lost.
    write(text.c_str(), static_cast<int>(strlen(text.c_str())) + 1);
}

void WKMemArchive::writeMap(const std::map<std::string, std::string>& map) {
    writeInt(static_cast<int32_t>(map.size()));
    for (const auto& entry : map) {
        writeString(entry.first);
        writeString(entry.second);
    }
}

int32_t WKMemArchive::readInt() {
    int32_t value = 0;
    read(&value, sizeof value);
    return value;
}

double WKMemArchive::readDouble() {
    double value = 0;
    read(&value, sizeof value);
    return value;
}

std::string WKMemArchive::readString() {
    if (m_position >= m_capacity) {
        throw WKCommonException(1, 3);
    }
    const void* end =
        memchr(m_data + m_position, '\0', static_cast<size_t>(m_capacity - m_position));
    if (end == nullptr) {
        throw WKCommonException(1, 3);
    }
    std::string text(m_data + m_position, static_cast<const char*>(end));
    m_position += static_cast<int>(text.size()) + 1;
    return text;
}

void WKMemArchive::readMap(std::map<std::string, std::string>& map) {
    int32_t count = readInt();
    for (int32_t i = 0; i < count; ++i) {
        std::string key = readString();
        map[key] = readString();
    }
}
