#pragma once

// The hand-written event-log lines of tests/fixtures/batchlib/event-lines.txt
// by their labels, and a record read from a line for the time a test uses it.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/records/EventRecords.h"

namespace wktest {

inline const std::map<std::string, std::string>& goldenLines() {
    static const std::map<std::string, std::string> lines =
        labelledLines("batchlib/event-lines.txt");
    return lines;
}

inline std::string line(const std::string& label) {
    auto found = goldenLines().find(label);
    EXPECT_NE(found, goldenLines().end()) << label;
    return found != goldenLines().end() ? found->second : std::string();
}

// The line with another format version in its header.
inline std::string atVersion(const std::string& label, const std::string& version) {
    std::string text = line(label);
    size_t open = text.find("\" \"") + 3;
    size_t close = text.find('"', open);
    return text.substr(0, open) + version + text.substr(close);
}

// The text appended to the error after the type name and time.
inline std::string errorTail() {
    const char* offset = strstr(vyqEventErrMsg, " offset[");
    return offset != nullptr ? offset : "";
}

// A record read from a line, released when the test is done with it.
class Read {
  public:
    explicit Read(const std::string& text) : m_text(text) {
        m_result = vyq_readeventrecord(m_text.c_str(), &m_rec);
        m_error = vyqerrno;
    }
    ~Read() { freeLogRec(&m_rec); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    int result() const { return m_result; }
    int error() const { return m_error; }
    eventRec& rec() { return m_rec; }
    eventLog& log() { return m_rec.eventLog; }

  private:
    std::string m_text;
    eventRec m_rec{};
    int m_result = 0;
    int m_error = 0;
};

}  // namespace wktest
