/*
 * Keeps history records as text for the trigger tests and runs the variable manager in a temporary
 * work directory, which is set before init and recover; a restart leaves that directory in place,
 * so recovery reads what the earlier run wrote.
 */
#include "TriggerTestSupport.h"

#include "common/WKCfgMgr.h"
#include "common/WKHistoryRecord.h"

namespace trigtest {

void HistoryRecorder::logHistory(const WKHistoryRecord& record) {
    // One lock covers both lists, so an index in m_records and the same index in m_data belong to
    // one record.
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(std::to_string(record.getCategory()) + "|" + record.getUser() + "|" +
                        record.getKey() + "|" + record.getAction());
    m_data.push_back(record.getActionData());
}

std::vector<std::string> HistoryRecorder::records() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
}

std::vector<std::string> HistoryRecorder::data() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

VariableTest::VariableTest() {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    m_history = new HistoryRecorder();
    WKHistoryLogBase::registerHistoryLog(m_history);
    WKVariableMgr::init();
    WKVariableMgr::recover();
}

VariableTest::~VariableTest() {
    WKVariableMgr::cleanup();
    WKHistoryLogBase::cleanup();
}

void VariableTest::restart() {
    WKVariableMgr::cleanup();
    WKVariableMgr::init();
    WKVariableMgr::recover();
}

}  // namespace trigtest
