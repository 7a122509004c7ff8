#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A byte buffer with a cursor in which the body of an execution-monitor
// message is written or read: integers and doubles as their bytes in the
// host's order, texts with a closing NUL byte, maps as a count and their
// pairs in key order. No gaps, no alignment.
//
// A writing archive owns its buffer and grows it in steps of 4096 bytes; a
// reading archive lies over the caller's bytes and reads nothing past them.
// Either way a fault throws WKCommonException 1.
class WKMemArchive final {
  public:
    // A writing archive of that first size.
    explicit WKMemArchive(int capacity = 4096);
    // A reading archive over the caller's bytes, which must outlive it.
    WKMemArchive(const char* data, int length);
    WKMemArchive(const WKMemArchive&) = delete;
    WKMemArchive& operator=(const WKMemArchive&) = delete;

    void writeInt(int32_t value);
    void writeDouble(double value);
    void writeString(const std::string& text);
    void writeMap(const std::map<std::string, std::string>& map);

    int32_t readInt();
    double readDouble();
    std::string readString();
    // Assigns every pair read, so a key given twice keeps its last value; a
    // negative count reads none.
    void readMap(std::map<std::string, std::string>& map);

    // The bytes written or read so far.
    int getPosition() const { return m_position; }
    int getCapacity() const { return m_capacity; }
    // The written bytes (a writing archive only).
    const char* data() const { return m_owned.data(); }

  private:
    void write(const void* bytes, int length);
    void read(void* bytes, int length);

    int m_position = 0;
    std::vector<char> m_owned;
    const char* m_data = nullptr;
    int m_capacity = 0;
    bool m_owns = false;
};
