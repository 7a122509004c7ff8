#pragma once

#include <cstdlib>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"
#include "support/TempDir.h"

// A vyr.conf of the keys the batch layer needs and the test's own lines in a
// temporary folder; the layer is started afresh for it.
class BatchConf {
  public:
    explicit BatchConf(const std::string& lines, bool shareDir = true) {
        write(lines, shareDir);
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
        resetVyqInit_();
    }
    ~BatchConf() {
        unsetenv("VYR_ENVDIR");
        resetVyqInit_();
        resetConfEnv_();
    }
    BatchConf(const BatchConf&) = delete;
    BatchConf& operator=(const BatchConf&) = delete;

    void write(const std::string& lines, bool shareDir) {
        std::string text = "VYR_CONFDIR=" + m_dir.path() + "\nVYR_SERVERDIR=" + m_dir.path() +
                           "\nVYR_ENABLE_UXT=N\n";
        if (shareDir) {
            text += "VYQ_SHAREDIR=" + m_dir.file("vyq") + "\n";
        }
        m_dir.write("vyr.conf", text + lines);
    }
    const TempDir& dir() const { return m_dir; }

  private:
    TempDir m_dir;
};
