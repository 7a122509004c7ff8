#pragma once

// What the variable, file and manual event tests share: a work directory
// with the variable manager in it, the log at every level with the message
// catalogue, and the history records the daemon writes.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/WKHistoryLogBase.h"
#include "flow/WKVariableMgr.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace trigtest {

// The history log's records as category, user, key and action, one text each
// with the fields separated by "|". The history subsystem is not what these
// tests look at; its records are.
class HistoryRecorder final : public WKHistoryLogBase {
  public:
    void logHistory(const WKHistoryRecord& record) override;
    void getHistory(const WKUser&, const std::string&, WKHistoryCursorBase&, bool) override {}
    std::vector<std::string> records() const;
    // The action data of each record, in the same order.
    std::vector<std::string> data() const;

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_records;
    std::vector<std::string> m_data;
};

class VariableTest : public ::testing::Test {
  protected:
    VariableTest();
    ~VariableTest() override;

    static WKVariableMgr* mgr() { return WKVariableMgr::getVariableMgr(); }
    // The manager made again from its files, as a restart would.
    static void restart();
    std::string variableDir() const { return m_work.file("variable"); }
    std::string logFile() const { return m_work.file("variable/variable.log"); }
    std::string logText() const { return readFile(logFile()); }

    LogCapture m_log;
    TempDir m_work;
    HistoryRecorder* m_history = nullptr;
};

}  // namespace trigtest
