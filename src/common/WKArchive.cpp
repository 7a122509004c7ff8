#include "common/WKArchive.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatText(const char* format, ...) {
    char small[128];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        return std::string();
    }
    if (static_cast<size_t>(length) < sizeof small) {
        return std::string(small, static_cast<size_t>(length));
    }
    // "%lf" of a large double runs to hundreds of digits.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The catalogue text of a message, with errno kept for the "%m" of the log line.
std::string messageText(int code, int severity, const std::vector<std::string>& parameters) {
    int saved = errno;
    WKI18NMsg msg(code, severity);
    for (const std::string& parameter : parameters) {
        msg << parameter;
    }
    std::string text = msg.getText();
    errno = saved;
    return text;
}

}  // namespace

WKArchive::WKArchive(const std::string& fileName, int mode)
    : m_mode(mode), m_fileName(fileName), m_buffer(kBufferSize) {
    static const char* const kFn = "WKArchive::WKArchive";
    if (mode == READ) {
        if (!m_file.open(fileName, WKFile::READ)) {
            logMessage(__FILE__, 7, "%s: Can not open file %s for reading: %m", kFn,
                       fileName.c_str());
            throw WKStorageException(6001, 7);
        }
        std::string line;
        if (!_readFirstLine(line) || !_getVersionTime(line)) {
            m_file.close();
            throw WKStorageException(6001, 7);
        }
        logMessage(__FILE__, 10, "%s: Open %s for read", kFn, fileName.c_str());
    } else if (mode == APPEND) {
        if (!m_file.open(fileName, WKFile::APPEND)) {
            std::string text = messageText(26021, 3, {fileName});
            logMessage(__FILE__, 3, "%s: %s: %m", kFn, text.c_str());
            throw WKStorageException(6002, 3);
        }
        // An existing file keeps the version and time it was begun with.
        std::string line;
        if (!_readFirstLine(line) || !_getVersionTime(line)) {
            if (!_writeFirstLine()) {
                int error = errno;
                m_file.close();
                throw WKStorageException(6004, 3) << fileName << strerror(error);
            }
        }
        if (!m_file.seek(0, SEEK_END)) {
            int error = errno;
            m_file.close();
            throw WKStorageException(6004, 3) << fileName << strerror(error);
        }
        logMessage(__FILE__, 10, "%s: Open %s for append", kFn, fileName.c_str());
    } else {
        if (!m_file.open(fileName, WKFile::WRITE)) {
            std::string text = messageText(26021, 3, {fileName});
            logMessage(__FILE__, 3, "%s: %s: %m", kFn, text.c_str());
            throw WKStorageException(6003, 3);
        }
        if (!_writeFirstLine()) {
            int error = errno;
            m_file.close();
            throw WKStorageException(6004, 3) << fileName << strerror(error);
        }
        logMessage(__FILE__, 10, "%s: Open %s for write", kFn, fileName.c_str());
    }
}

// What is written goes straight into `bytes`; the buffer is a file's alone.
WKArchive::WKArchive(InMemory, std::string& bytes, const std::string& name)
    : m_mode(WRITE), m_fileName(name), m_bytes(&bytes) {
    bytes.clear();
    (void)_writeFirstLine();
}

WKArchive::WKArchive(FromMemory, const std::string& bytes, const std::string& name)
    : m_mode(READ), m_fileName(name), m_buffer(kBufferSize), m_source(&bytes) {
    std::string line;
    if (!_readFirstLine(line) || !_getVersionTime(line)) {
        m_source = nullptr;
        throw WKStorageException(6001, 7);
    }
    logMessage(__FILE__, 10, "%s: Read %s from memory", "WKArchive::WKArchive", name.c_str());
}

WKArchive::~WKArchive() {
    try {
        _flush();
    } catch (...) {
        // Already logged; a caller that needs to know calls close() first.
    }
    (void)m_file.close();
    m_writtenObjects.clear();
    m_readObjects.clear();
}

void WKArchive::close() {
    m_source = nullptr;
    if (m_bytes != nullptr) {
        _flush();
        m_bytes = nullptr;
        return;
    }
    if (m_file.isClosed()) {
        return;
    }
    _flush();
    if (!m_file.close()) {
        std::string text = messageText(26279, 3, {m_fileName});
        logMessage(__FILE__, 3, "%s: %s: %m", "WKArchive::close", text.c_str());
        throw WKStorageException(6085, 3) << m_fileName;
    }
}

bool WKArchive::_readFirstLine(std::string& line) {
    if (m_source != nullptr) {
        // As a file's first line is read: up to its newline, or all there is.
        const size_t end = m_source->find('\n');
        m_sourceAt = end == std::string::npos ? m_source->size() : end + 1;
        line.assign(*m_source, 0, m_sourceAt);
        if (!line.empty()) {
            return true;
        }
        logMessage(__FILE__, 7, "%s: couldn't read the first line for file %s",
                   "WKArchive::_readFirstLine", m_fileName.c_str());
        return false;
    }
    if (!m_file.seek(0, SEEK_SET) || !m_file.readLine(line)) {
        logMessage(__FILE__, 7, "%s: couldn't read the first line for file %s: %m",
                   "WKArchive::_readFirstLine", m_fileName.c_str());
        return false;
    }
    return true;
}

bool WKArchive::_getVersionTime(const std::string& line) {
    char mark = 0;
    double version = 0;
    long seconds = 0;
    if (sscanf(line.c_str(), "%c%lf %ld     \n", &mark, &version, &seconds) != 3 || mark != '#') {
        logMessage(__FILE__, 7, "%s: couldn't get version and time stamp for file %s: %m",
                   "WKArchive::_getVersionTime", m_fileName.c_str());
        return false;
    }
    m_version = version;
    m_time = seconds;
    return true;
}

bool WKArchive::_writeFirstLine() {
    m_version = kVersion;
    m_time = static_cast<long>(time(nullptr));
    char line[1024];
    memset(line, 0, sizeof line);
    snprintf(line, sizeof line, "#%lf %ld     ", m_version, m_time);
    std::string text(line);
    text += '\n';
    if (m_bytes != nullptr) {
        *m_bytes = text;
        return true;
    }
    errno = 0;
    // Straight to the file, ahead of anything the buffer will hold.
    if (!m_file.seek(0, SEEK_SET) ||
        m_file.write(text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size())) {
        int error = errno;
        std::string message = messageText(26176, 3, {m_fileName, strerror(error)});
        logMessage(__FILE__, 3, "%s: %s: %m", "WKArchive::_writeFirstLine", message.c_str());
        errno = error;
        return false;
    }
    return true;
}

void WKArchive::_throwWriteFailure(const char* where, int error) {
    std::string message = messageText(26176, 3, {m_fileName, strerror(error)});
    errno = error;
    logMessage(__FILE__, 3, "%s: %s: %m", where, message.c_str());
    throw WKStorageException(6004, 3) << m_fileName << strerror(error);
}

void WKArchive::_writeBuffer(const char* where) {
    errno = 0;
    int written = m_file.write(m_buffer.data(), static_cast<int>(m_position));
    if (written != static_cast<int>(m_position)) {
        int error = errno != 0 ? errno : EIO;
        // What reached the file stays counted out of the buffer, so a retry
        // (the destructor's flush) does not write it twice.
        if (written > 0) {
            memmove(m_buffer.data(), m_buffer.data() + written,
                    m_position - static_cast<size_t>(written));
            m_position -= static_cast<size_t>(written);
        }
        _throwWriteFailure(where, error);
    }
    m_position = 0;
}

void WKArchive::_writeByte(char byte) {
    if (m_bytes != nullptr) {
        m_bytes->push_back(byte);
        return;
    }
    if (m_position >= m_buffer.size()) {
        _writeBuffer("WKArchive::_writeByte");
    }
    m_buffer[m_position++] = byte;
}

void WKArchive::_writeBytes(const char* bytes, size_t length) {
    if (m_bytes != nullptr) {
        m_bytes->append(bytes, length);
        return;
    }
    // Byte by byte in effect; copied in runs only to spare the per-byte call.
    while (length > 0) {
        if (m_position >= m_buffer.size()) {
            _writeBuffer("WKArchive::_writeByte");
        }
        size_t run = std::min(length, m_buffer.size() - m_position);
        memcpy(m_buffer.data() + m_position, bytes, run);
        m_position += run;
        bytes += run;
        length -= run;
    }
}

void WKArchive::_writeLine(const std::string& text) {
    _writeBytes(text.data(), text.size());
    _writeByte('\n');
}

void WKArchive::_flush() {
    if (m_bytes != nullptr) {
        return;
    }
    if (m_file.isClosed()) {
        return;
    }
    if (m_mode == READ) {
        return;
    }
    size_t held = m_position;
    if (m_position > 0) {
        _writeBuffer("WKArchive::_flush");
    }
    errno = 0;
    if (!m_file.flush()) {
        int error = errno != 0 ? errno : EIO;
        std::string message =
            messageText(26025, 3, {std::to_string(held - m_position), std::to_string(held)});
        errno = error;
        logMessage(__FILE__, 3, "%s: %s: %m", "WKArchive::_flush", message.c_str());
        throw WKStorageException(6004, 3) << m_fileName << strerror(error);
    }
}

char WKArchive::_readByte() {
    if (m_position >= m_filled) {
        m_position = 0;
        m_filled = 0;
        int got = 0;
        if (m_source != nullptr) {
            const size_t run = std::min(m_source->size() - m_sourceAt, m_buffer.size());
            memcpy(m_buffer.data(), m_source->data() + m_sourceAt, run);
            m_sourceAt += run;
            got = static_cast<int>(run);
        } else if (!m_file.isClosed()) {
            got = m_file.read(m_buffer.data(), kBufferSize);
        }
        if (got <= 0) {
            std::string message = messageText(26278, 7, {m_fileName});
            logMessage(__FILE__, 7, "%s: %s", "WKArchive::_readByte", message.c_str());
            throw WKStorageException(6005, 7) << m_fileName;
        }
        m_filled = static_cast<size_t>(got);
    }
    return m_buffer[m_position++];
}

void WKArchive::_readBytes(std::string& into, size_t length) {
    // Made at its length and moved in: a text grown past the short string's
    // room, by appending or by reserve, keeps twice that room for as long as
    // it lives, and an instance read back keeps many.
    std::string read(length, '\0');
    size_t at = 0;
    while (at < length) {
        if (m_position >= m_filled) {
            // Refills the buffer, or throws at the end of the file.
            read[at++] = _readByte();
            continue;
        }
        size_t run = std::min(length - at, m_filled - m_position);
        memcpy(&read[at], m_buffer.data() + m_position, run);
        at += run;
        m_position += run;
    }
    into = std::move(read);
}

std::string WKArchive::_readLine() {
    std::string line;
    for (;;) {
        char byte = _readByte();
        if (byte == '\n') {
            return line;
        }
        if (byte != '\r') {
            line += byte;
        }
    }
}

void WKArchive::_verifyDelimiter() {
    if (_readByte() != '\n') {
        std::string message = messageText(26277, 4, {m_fileName});
        logMessage(__FILE__, 4, "WKArchive::_verifyDelimiter: %s:", message.c_str());
        throw WKStorageException(6007, 4) << m_fileName;
    }
}

// Writing.

WKArchive& WKArchive::operator<<(int value) {
    return *this << static_cast<long long>(value);
}

WKArchive& WKArchive::operator<<(short value) {
    return *this << static_cast<long long>(value);
}

WKArchive& WKArchive::operator<<(long value) {
    return *this << static_cast<long long>(value);
}

// Every integer: the line printf's "%lld\n" would give (a minus sign, no
// leading zeros), without its format parsing and the string the text was
// copied through; numbers make up most of the lines the event log and the
// history write.
WKArchive& WKArchive::operator<<(long long value) {
    char line[24];  // "-9223372036854775808\n"
    std::to_chars_result end = std::to_chars(line, line + sizeof line - 1, value);
    *end.ptr = '\n';
    _writeBytes(line, static_cast<size_t>(end.ptr - line) + 1);
    return *this;
}

// The line printf's "%f\n" gives (six decimals, the C locale the daemon runs
// in), without its format parsing: every job writes a handful, and printf
// was a good part of writing a waiting instance.
WKArchive& WKArchive::operator<<(double value) {
    // The widest finite double is 309 digits before the point.
    char line[DBL_MAX_10_EXP + 16];
    if (std::isfinite(value)) {
        const std::to_chars_result end =
            std::to_chars(line, line + sizeof line - 1, value, std::chars_format::fixed, 6);
        if (end.ec == std::errc()) {
            *end.ptr = '\n';
            _writeBytes(line, static_cast<size_t>(end.ptr - line) + 1);
            return *this;
        }
    }
    _writeLine(formatText("%lf", value));
    return *this;
}

WKArchive& WKArchive::operator<<(float value) {
    return *this << static_cast<double>(value);
}

WKArchive& WKArchive::operator<<(bool value) {
    _writeByte(value ? 'T' : 'F');
    _writeByte('\n');
    return *this;
}

WKArchive& WKArchive::operator<<(char value) {
    _writeByte(value);
    _writeByte('\n');
    return *this;
}

WKArchive& WKArchive::operator<<(const std::string& value) {
    // A string the reader would refuse is refused here, so that a caller's
    // temporary file fails before it replaces a good one.
    if (value.size() > static_cast<size_t>(kMaxStringLength)) {
        logMessage(__FILE__, 4, "%s: string of %zu bytes too long for %s", "WKArchive::operator <<",
                   value.size(), m_fileName.c_str());
        throw WKStorageException(6078, 4);
    }
    *this << static_cast<long long>(value.size());
    _writeLine(value);
    return *this;
}

void WKArchive::requireStorable(const std::map<std::string, std::string>& values, int code,
                                const std::string& owner) {
    for (const auto& entry : values) {
        if (entry.second.size() > static_cast<size_t>(kMaxStringLength)) {
            throw WKStorageException(code, 3)
                << entry.first << owner << static_cast<unsigned long>(entry.second.size())
                << kMaxStringLength;
        }
    }
}

WKArchive& WKArchive::operator<<(const char* value) {
    return *this << std::string(value != nullptr ? value : "");
}

WKArchive& WKArchive::operator<<(WKPersistent* object) {
    WriteObject(object);
    return *this;
}

// Reading. Numbers are not validated: a line that is no number reads as 0.

WKArchive& WKArchive::operator>>(int& value) {
    value = static_cast<int>(strtol(_readLine().c_str(), nullptr, 10));
    return *this;
}

WKArchive& WKArchive::operator>>(short& value) {
    value = static_cast<short>(strtoll(_readLine().c_str(), nullptr, 10));
    return *this;
}

WKArchive& WKArchive::operator>>(long& value) {
    value = strtol(_readLine().c_str(), nullptr, 10);
    return *this;
}

WKArchive& WKArchive::operator>>(long long& value) {
    value = strtoll(_readLine().c_str(), nullptr, 10);
    return *this;
}

WKArchive& WKArchive::operator>>(double& value) {
    value = strtod(_readLine().c_str(), nullptr);
    return *this;
}

WKArchive& WKArchive::operator>>(float& value) {
    double wide = strtod(_readLine().c_str(), nullptr);
    // Narrowing a double beyond the range of float is undefined; saturate.
    if (wide > FLT_MAX) {
        value = HUGE_VALF;
    } else if (wide < -FLT_MAX) {
        value = -HUGE_VALF;
    } else {
        value = static_cast<float>(wide);
    }
    return *this;
}

WKArchive& WKArchive::operator>>(bool& value) {
    char byte = _readByte();
    if (byte == 'T') {
        value = true;
    } else if (byte == 'F') {
        value = false;
    } else {
        int code = static_cast<unsigned char>(byte);
        std::string message = messageText(26276, 4, {std::to_string(code), m_fileName});
        logMessage(__FILE__, 4, "%s: %s", "WKArchive::operator >>", message.c_str());
        throw WKStorageException(6006, 4) << code;
    }
    _verifyDelimiter();
    return *this;
}

WKArchive& WKArchive::operator>>(char& value) {
    value = _readByte();
    _verifyDelimiter();
    return *this;
}

WKArchive& WKArchive::operator>>(std::string& value) {
    int length = 0;
    *this >> length;
    if (length < 0 || length > kMaxStringLength) {
        throw WKStorageException(6078, 4);
    }
    _readBytes(value, static_cast<size_t>(length));
    _verifyDelimiter();
    return *this;
}

WKArchive& WKArchive::operator>>(WKPersistent*& object) {
    object = ReadObject();
    return *this;
}

// Objects.

void WKArchive::WriteObject(WKPersistent* object) {
    if (object == nullptr) {
        *this << 1;
        return;
    }
    auto known = m_writtenObjects.find(object);
    if (known != m_writtenObjects.end()) {
        *this << known->second;
        return;
    }
    // Numbered before its fields, so a field that leads back to the object
    // writes the number instead of the object again.
    m_writtenObjects[object] = m_objectCounter++;
    *this << 2;
    object->getRuntimeClass()->store(*this);
    object->WriteObject(*this);
    *this << kRuntimeClassEnd;
}

WKPersistent* WKArchive::ReadObject() {
    static const char* const kFn = "WKArchive::ReadObject";
    int tag = 0;
    *this >> tag;
    if (tag == 1) {
        return nullptr;
    }
    if (tag == 2) {
        std::string className;
        const WKRuntimeClass* record = WKRuntimeClass::load(*this, &className);
        if (record == nullptr) {
            // The fields of an object whose class this program does not know
            // cannot be told apart from what follows them: guessing would read
            // them as the caller's next values. Stop here; the caller keeps
            // whatever it held before it began to read this file.
            logMessage(__FILE__, 4, "%s: unknown class %s in %s", kFn, className.c_str(),
                       m_fileName.c_str());
            throw WKStorageException(6212, 4) << className << m_fileName;
        }
        WKPersistent* object = record->createObject();
        if (object == nullptr) {
            std::string message = messageText(26195, 4, {"787", "Persistent Object"});
            logMessage(__FILE__, 4, "%s: %s", kFn, message.c_str());
            throw WKCommonException(2, 4);
        }
        // Entered before its fields are read, so that they may refer back to it.
        int number = m_objectCounter++;
        m_readObjects[number] = object;
        try {
            object->ReadObject(*this);
            if (!verifyNextString(kRuntimeClassEnd)) {
                std::string message = messageText(26121, 3, {m_fileName});
                logMessage(__FILE__, 3, "%s: %s", kFn, message.c_str());
                throw WKStorageException(6008, 4) << m_fileName;
            }
        } catch (...) {
            // Nobody has been handed the object: it goes with its damaged
            // record, together with what its fields had already taken over.
            m_readObjects.erase(number);
            delete object;
            throw;
        }
        return object;
    }
    auto known = m_readObjects.find(tag);
    if (known == m_readObjects.end()) {
        logMessage(__FILE__, 7, "WKArchive::ReadObject: object not found while reading");
        throw WKStorageException(6009, 4);
    }
    return known->second;
}

void WKArchive::restartObjectNumbering() {
    m_writtenObjects.clear();
    m_readObjects.clear();
    m_objectCounter = kFirstObjectNumber;
}

bool WKArchive::verifyNextString(const std::string& expected) {
    static const char* const kFn = "WKArchive::verifyNextString";
    std::string found;
    *this >> found;
    logMessage(__FILE__, 10, "%s: %s", kFn, expected.c_str());
    logMessage(__FILE__, 10, "%s: %s", kFn, found.c_str());
    return found == expected;
}

bool WKArchive::skipToLine(const std::string& text) {
    std::string line;
    for (;;) {
        size_t at = line.find(text);
        if (at != std::string::npos && at + text.size() == line.size()) {
            return true;
        }
        try {
            line = _readLine();
        } catch (const WKStorageException&) {
            return false;
        }
    }
}

void WKArchive::setContext(const std::string& name, void* pointer) {
    m_context.emplace(name, pointer);
}

void* WKArchive::getContext(const std::string& name) const {
    auto entry = m_context.find(name);
    return entry != m_context.end() ? entry->second : nullptr;
}

void WKArchive::failContainerTag(int code, const char* text) {
    logMessage("WKArchive.h", 7, "%s", text);
    WKStorageException e(code, 3);
    e << m_fileName;
    e.log();
    throw e;
}
