#pragma once

// What the job event generator tests share: a work directory of their own, the
// library's clock set by the test (support/TestClock.h), a subscriber that
// records the job events the switchboard delivers, and a job event generator
// that records removeJob.

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "batch/WKJobEventGenerator.h"
#include "common/Ref.h"
#include "common/WKCfgMgr.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "support/TempDir.h"
#include "support/TestClock.h"

namespace batchtest {

using ::TestClock;

// Records every job event delivered to it.
class JobEventRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "JobEventRecorder"; }

    void onJob(WKJobEvent* event) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.emplace_back(event);
    }
    std::vector<Ref<WKEvent>> events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<Ref<WKEvent>> m_events;
};

// The base under test, with the subclass's duties reduced to what the tests
// steer: starting, and noting which jobs lost their last registration.
class TestJobGenerator final : public WKJobEventGenerator {
  public:
    explicit TestJobGenerator(const std::string& name = "vyr") : WKJobEventGenerator(name) {}

    void recover() override {}
    void startup() override { m_proxies.start(); }
    void cleanup() override {}
    void doPrepare() override {}
    void doCommit() override {}
    void doAbort() override {}
    bool removeJob(const std::string& itemName) override {
        removed.push_back(itemName);
        return true;
    }

    std::vector<std::string> removed;
};

// A work directory of the test's own as QN_WORK_DIR.
class WorkDir {
  public:
    WorkDir() { WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_dir.path()); }
    const std::string& path() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string latchDir() const { return m_dir.file("proxy_storage/job"); }

  private:
    TempDir m_dir;
};

inline Ref<WKJobEventDef> jobDef(const std::string& name, int type,
                                 const std::string& generator = "vyr") {
    return new WKJobEventDef(name, type, generator);
}

inline Ref<WKJobEventDef> exitDef(const std::string& name, const std::string& op,
                                  const std::string& values) {
    return new WKJobEventDef(name, op, values, WKJobEventDef::Exit, "vyr");
}

// A trigger of a published flow: a proxy definition with its window.
inline Ref<WKJobEventDef> proxyDef(const std::string& name, int type, const std::string& minutes) {
    Ref<WKJobEventDef> def = jobDef(name, type);
    def->setAttribute("IsProxy", "Yes");
    def->setAttribute("TimeDuration", minutes);
    return def;
}

inline WKJobEventDef& definitionOf(const Ref<WKEvent>& event) {
    return dynamic_cast<WKJobEventDef&>(*event->getEventDef());
}

}  // namespace batchtest
