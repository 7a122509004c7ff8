#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/submit/esubRun.h"
#include "support/TempDir.h"

// A server directory with the stand-in mesub and the site programs a test
// writes as small scripts, and a temporary directory of the library's own;
// both settings come back when the fixture goes.
class EsubSite {
  public:
    EsubSite() : m_savedTmp(vyTmpDir_) {
        // A copy, not a link: a program that has dropped to another user must
        // still reach it when the build lies in a folder only root enters.
        std::error_code failed;
        EXPECT_TRUE(
            std::filesystem::copy_file(WK_SIM_BIN_DIR "/mesub", m_server.file("mesub"), failed))
            << failed;
        free(genParams_[GP_VYR_SERVERDIR].paramValue);
        genParams_[GP_VYR_SERVERDIR].paramValue = strdup(m_server.path().c_str());
        vyTmpDir_ = const_cast<char*>(m_tmp.path().c_str());
        for (const char* name : {"VYQ_SWITCH", "VYQ_SUB_POST", "VYQ_SUB_ADDITIONAL",
                                 "VYQ_ESUB_METHOD", "VYQ_SWITCH_ADDITIONAL"}) {
            unsetenv(name);
        }
    }
    ~EsubSite() {
        removeEsubRunFiles();
        free(genParams_[GP_VYR_SERVERDIR].paramValue);
        genParams_[GP_VYR_SERVERDIR].paramValue = nullptr;
        vyTmpDir_ = m_savedTmp;
        for (int row : m_params) {
            vyqParams[row].paramValue = nullptr;
        }
    }
    EsubSite(const EsubSite&) = delete;
    EsubSite& operator=(const EsubSite&) = delete;

    // A site program of the server directory: a shell script of the body.
    void program(const std::string& name, const std::string& body) {
        writeFile(m_server.file(name), "#!/bin/sh\n" + body + "\n");
        EXPECT_EQ(chmod(m_server.file(name).c_str(), 0755), 0);
    }
    // A batch parameter for the test's life (the text must outlive it).
    void param(int row, const char* value) {
        vyqParams[row].paramValue = const_cast<char*>(value);
        m_params.push_back(row);
    }
    const TempDir& server() const { return m_server; }
    const TempDir& tmp() const { return m_tmp; }
    // What the library left in its temporary directory.
    std::vector<std::string> leftInTmp() const { return entryNames(m_tmp.path()); }

  private:
    TempDir m_server;
    TempDir m_tmp;
    char* m_savedTmp;
    std::vector<int> m_params;
};
