#pragma once

#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/Ref.h"
#include "common/WKFile.h"
#include "common/WKPersistent.h"

// A text archive: one value per line behind a first line with the format
// version and the time of writing, able to hold a graph of persistent objects.
// An archive lives for one read, write or append pass over its file and is
// used by one thread; callers that replace stored data write to a temporary
// name and rename, the archive itself writes where it is told.
class WKArchive {
  public:
    enum Mode { READ = 0, WRITE = 1, APPEND = 2 };

    // The version every archive of this daemon carries in its first line.
    static constexpr double kVersion = 10.201;
    // A string length line beyond this is taken for a damaged or hostile file.
    static constexpr int kMaxStringLength = 5000000;
    static constexpr int kBufferSize = 65536;

    // The tags of objects and containers.
    static constexpr const char* kRuntimeClassBegin = "<RuntimeClass>";
    static constexpr const char* kRuntimeClassEnd = "</RuntimeClass>";
    static constexpr const char* kMapBegin = "<Map>";
    static constexpr const char* kMapEnd = "</Map>";
    static constexpr const char* kPairBegin = "<Pair>";
    static constexpr const char* kPairEnd = "</Pair>";
    static constexpr const char* kListBegin = "<List>";
    static constexpr const char* kListEnd = "</List>";
    static constexpr const char* kVectorBegin = "<Vector>";
    static constexpr const char* kVectorEnd = "</Vector>";

    // Mode 0 reads, 2 appends (keeping the first line of an existing file),
    // any other value writes a new file. Throws WKStorageException.
    WKArchive(const std::string& fileName, int mode);
    // Writes into `bytes` instead of a file, first line included: a writer
    // that compares what it would write with a file's content before it
    // touches the file. `name` names it in log lines and exceptions.
    struct InMemory {};
    WKArchive(InMemory, std::string& bytes, const std::string& name);
    // Reads what `bytes` holds as the content of a file, first line
    // included, and throws as a read of that file would: a reader that needs
    // the bytes themselves too (to know what the file held) reads it once.
    // `bytes` must outlive the archive.
    struct FromMemory {};
    WKArchive(FromMemory, const std::string& bytes, const std::string& name);
    // Flushes (a failure is ignored: a destructor must not throw) and closes.
    ~WKArchive();
    WKArchive(const WKArchive&) = delete;
    WKArchive& operator=(const WKArchive&) = delete;

    // Flushes and closes; throws on failure. Nothing when already closed.
    void close();
    // Hands what the archive holds to the system, for an archive that stays
    // open between records; throws as close does.
    void flush() { _flush(); }
    // The descriptor of the open file, -1 once closed.
    int getDescriptor() const { return m_file.getDescriptor(); }

    double getVersion() const { return m_version; }
    long getTime() const { return m_time; }
    const std::string& getFileName() const { return m_fileName; }

    WKArchive& operator<<(int value);
    WKArchive& operator<<(short value);
    WKArchive& operator<<(long value);
    WKArchive& operator<<(long long value);
    WKArchive& operator<<(double value);
    WKArchive& operator<<(float value);
    WKArchive& operator<<(bool value);
    WKArchive& operator<<(char value);
    WKArchive& operator<<(const std::string& value);
    // A text literal is a string value, never the boolean its pointer would convert to.
    WKArchive& operator<<(const char* value);
    WKArchive& operator<<(WKPersistent* object);

    WKArchive& operator>>(int& value);
    WKArchive& operator>>(short& value);
    WKArchive& operator>>(long& value);
    WKArchive& operator>>(long long& value);
    WKArchive& operator>>(double& value);
    WKArchive& operator>>(float& value);
    WKArchive& operator>>(bool& value);
    WKArchive& operator>>(char& value);
    WKArchive& operator>>(std::string& value);
    WKArchive& operator>>(WKPersistent*& object);

    // Null, a number for an object already in this archive, or the object's
    // class name, its fields and "</RuntimeClass>".
    void WriteObject(WKPersistent* object);
    // The object of the next record: a new one, one read before (the same
    // pointer again), or none for a null record. Throws on a damaged record
    // and on a class name this program does not know.
    [[nodiscard]] WKPersistent* ReadObject();
    // Forgets the objects written or read so far and numbers the next ones
    // from the start again: for a file of records that were each written
    // through an archive of their own and are read through one.
    void restartObjectNumbering();

    // Reads the next string and compares it exactly; the caller decides what
    // a mismatch means.
    [[nodiscard]] bool verifyNextString(const std::string& expected);
    // Reads lines until one ends with the first occurrence of the text in it;
    // false when the file ends first.
    [[nodiscard]] bool skipToLine(const std::string& text);

    // Callers pass their own state to the objects they read; an existing
    // entry is kept.
    void setContext(const std::string& name, void* pointer);
    void* getContext(const std::string& name) const;

    // For the container operators: logs the text, logs and throws the storage
    // exception of the code with the file name.
    [[noreturn]] void failContainerTag(int code, const char* text);

    // A text longer than the reader takes is refused when written, with a
    // number that names no field. A writer that knows its fields asks first:
    // a value too long throws the storage exception of the code with the
    // value's key, the owner given, the value's size and the limit.
    static void requireStorable(const std::map<std::string, std::string>& values, int code,
                                const std::string& owner);

  private:
    [[nodiscard]] bool _readFirstLine(std::string& line);
    [[nodiscard]] bool _getVersionTime(const std::string& line);
    [[nodiscard]] bool _writeFirstLine();
    void _writeByte(char byte);
    void _writeBytes(const char* bytes, size_t length);
    void _writeLine(const std::string& text);
    void _writeBuffer(const char* where);
    void _flush();
    char _readByte();
    void _readBytes(std::string& into, size_t length);
    std::string _readLine();
    void _verifyDelimiter();
    [[noreturn]] void _throwWriteFailure(const char* where, int error);

    int m_mode = READ;
    double m_version = 0;
    long m_time = 0;
    std::string m_fileName;
    WKFile m_file;
    std::vector<char> m_buffer;
    size_t m_position = 0;
    size_t m_filled = 0;
    // 1 and 2 are the tags of a null object and of a new one.
    static constexpr int kFirstObjectNumber = 3;
    int m_objectCounter = kFirstObjectNumber;
    std::map<const WKPersistent*, int> m_writtenObjects;
    std::map<int, WKPersistent*> m_readObjects;
    std::map<std::string, void*> m_context;
    // Where a memory archive writes; none for a file.
    std::string* m_bytes = nullptr;
    // The content read instead of a file's, and how far it has been read.
    const std::string* m_source = nullptr;
    size_t m_sourceAt = 0;
};

// Typed object operators: a pointer to, or a Ref holding, any persistent class.
// Reading tests the class of the object read and gives none for another class.
template <class T, std::enable_if_t<std::is_base_of_v<WKPersistent, T>, int> = 0>
WKArchive& operator<<(WKArchive& ar, T* object) {
    // Writing leaves the object as it is; only its lock is taken meanwhile.
    ar.WriteObject(const_cast<std::remove_cv_t<T>*>(object));
    return ar;
}

// Any other pointer would quietly convert to a boolean value.
template <class T, std::enable_if_t<!std::is_base_of_v<WKPersistent, T> &&
                                        !std::is_same_v<std::remove_cv_t<T>, char>,
                                    int> = 0>
WKArchive& operator<<(WKArchive& ar, T* object) = delete;

template <class T, std::enable_if_t<std::is_base_of_v<WKPersistent, T>, int> = 0>
WKArchive& operator<<(WKArchive& ar, const Ref<T>& object) {
    return ar << object.get();
}

template <class T,
          std::enable_if_t<std::is_base_of_v<WKPersistent, T> && !std::is_same_v<T, WKPersistent>,
                           int> = 0>
WKArchive& operator>>(WKArchive& ar, T*& object) {
    object = dynamic_cast<T*>(ar.ReadObject());
    return ar;
}

template <class T, std::enable_if_t<std::is_base_of_v<WKPersistent, T>, int> = 0>
WKArchive& operator>>(WKArchive& ar, Ref<T>& object) {
    object = dynamic_cast<T*>(ar.ReadObject());
    return ar;
}

// Containers: a begin tag, the count, the elements by their own operators, an
// end tag.

template <class A, class B>
WKArchive& operator<<(WKArchive& ar, const std::pair<A, B>& value) {
    ar << WKArchive::kPairBegin;
    ar << value.first;
    ar << value.second;
    ar << WKArchive::kPairEnd;
    return ar;
}

template <class A, class B>
WKArchive& operator>>(WKArchive& ar, std::pair<A, B>& value) {
    if (!ar.verifyNextString(WKArchive::kPairBegin)) {
        ar.failContainerTag(6076, "WKArchive>>pair: <Pair> not found");
    }
    ar >> value.first;
    ar >> value.second;
    if (!ar.verifyNextString(WKArchive::kPairEnd)) {
        ar.failContainerTag(6077, "WKArchive>>pair: </Pair> sentinal not found");
    }
    return ar;
}

template <class K, class V, class C, class A>
WKArchive& operator<<(WKArchive& ar, const std::map<K, V, C, A>& value) {
    ar << WKArchive::kMapBegin;
    ar << static_cast<int>(value.size());
    for (const auto& entry : value) {
        ar << entry.first;
        ar << entry.second;
    }
    ar << WKArchive::kMapEnd;
    return ar;
}

// The entries read join those the map holds; a key it holds keeps its value.
template <class K, class V, class C, class A>
WKArchive& operator>>(WKArchive& ar, std::map<K, V, C, A>& value) {
    if (!ar.verifyNextString(WKArchive::kMapBegin)) {
        ar.failContainerTag(6010, "WKArchive>>map: <Map> not found");
    }
    int count = 0;
    ar >> count;
    for (int i = 0; i < count; ++i) {
        K key{};
        V element{};
        ar >> key;
        ar >> element;
        value.emplace(std::move(key), std::move(element));
    }
    if (!ar.verifyNextString(WKArchive::kMapEnd)) {
        ar.failContainerTag(6011, "WKArchive>>map: Map sentinal not found");
    }
    return ar;
}

namespace wkarchive_detail {

// Lists and vectors share their layout and differ only in their tags.
template <class Sequence>
void writeSequence(WKArchive& ar, const Sequence& value, const char* begin, const char* end) {
    ar << begin;
    ar << static_cast<int>(value.size());
    for (const auto& element : value) {
        ar << element;
    }
    ar << end;
}

// Appends the elements read, to what the sequence holds or, with replace, to
// nothing once the begin tag is found. No reserve from the count: a damaged count
// must not allocate ahead of the elements that really follow.
template <class Sequence>
void readSequence(WKArchive& ar, Sequence& value, bool replace, const char* begin, int beginCode,
                  const char* beginText, const char* end, int endCode, const char* endText) {
    if (!ar.verifyNextString(begin)) {
        ar.failContainerTag(beginCode, beginText);
    }
    if (replace) {
        value.clear();
    }
    int count = 0;
    ar >> count;
    for (int i = 0; i < count; ++i) {
        typename Sequence::value_type element{};
        ar >> element;
        value.push_back(std::move(element));
    }
    if (!ar.verifyNextString(end)) {
        ar.failContainerTag(endCode, endText);
    }
}

}  // namespace wkarchive_detail

template <class T, class A>
WKArchive& operator<<(WKArchive& ar, const std::list<T, A>& value) {
    wkarchive_detail::writeSequence(ar, value, WKArchive::kListBegin, WKArchive::kListEnd);
    return ar;
}

// The list read replaces what the list held.
template <class T, class A>
WKArchive& operator>>(WKArchive& ar, std::list<T, A>& value) {
    wkarchive_detail::readSequence(ar, value, true, WKArchive::kListBegin, 6012,
                                   "WKArchive>>list: <List> not found", WKArchive::kListEnd, 6013,
                                   "WKArchive>>list: List sentinal not found");
    return ar;
}

template <class T, class A>
WKArchive& operator<<(WKArchive& ar, const std::vector<T, A>& value) {
    wkarchive_detail::writeSequence(ar, value, WKArchive::kVectorBegin, WKArchive::kVectorEnd);
    return ar;
}

// The elements read are appended to those the vector holds.
template <class T, class A>
WKArchive& operator>>(WKArchive& ar, std::vector<T, A>& value) {
    wkarchive_detail::readSequence(ar, value, false, WKArchive::kVectorBegin, 6014,
                                   "WKArchive>>vector: <Vector> not found", WKArchive::kVectorEnd,
                                   6015, "WKArchive>>vector: Vector sentinal not found");
    return ar;
}
