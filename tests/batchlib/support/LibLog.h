#pragma once

#include <cstdlib>
#include <string>

#include "batchlib/base/vyLog.h"
#include "support/TempDir.h"

// The library's log of this test process, at every level, in a fresh folder
// (the host name is pinned so the file name is known).
class LibLog {
  public:
    LibLog() { take(); }
    // Points the library's log here again: a log made later in the process
    // took it away (the library has one log).
    void take() {
        setenv("VIRTUAL_HOSTNAME", "h1", 1);
        openLogFiles_("conftest", m_dir.path().c_str(), 0, "LOG_DEBUG3");
    }
    std::string text() const { return readFile(m_dir.file("conftest.log.h1")); }
    bool has(const std::string& what) const { return text().find(what) != std::string::npos; }
    int count(const std::string& what) const {
        std::string all = text();
        int n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

  private:
    TempDir m_dir;
};
