#pragma once

// What the instance tests share: a work directory with the variable manager
// in it, the log at every level, a generator standing under the execution
// types the job definitions name, a flow cache that holds what the test puts
// in, and small builders of definitions and instances.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKException.h"
#include "event/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowCacheBase.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace insttest {

inline std::string fixture(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/instances/" + name;
}

// The flow cache of a test: the definitions it was given, by tag.
class TestFlowCache final : public WKFlowCacheBase {
  public:
    TestFlowCache() { registerFlowCache(this); }
    ~TestFlowCache() override { registerFlowCache(nullptr); }

    Ref<WKFlow> getFlow(const std::string& tag) override {
        auto found = m_flows.find(tag);
        return found == m_flows.end() ? Ref<WKFlow>() : found->second;
    }
    void put(const std::string& tag, const Ref<WKFlow>& flow) { m_flows[tag] = flow; }

  private:
    std::map<std::string, Ref<WKFlow>> m_flows;
};

// Each test: a work directory as QN_WORK_DIR, the variable manager, the
// log, and the link generator, which follows nothing, standing under the
// execution types the fixtures use, so that their job definitions can be
// read back from archives.
class InstanceTest : public ::testing::Test {
  protected:
    InstanceTest();
    ~InstanceTest() override;

    // Sets a variable of a scope in the variable manager.
    void setVariable(const std::string& scope, const std::string& name, const std::string& value);
    // The log lines written below the debug levels (levels 0 to 7).
    std::vector<std::string> linesBelowDebug() const;

    LogCapture m_log;
    TempDir m_work;
    TestFlowCache m_cache;
    Ref<WKEventGeneratorBase> m_generator;
};

// A job definition of the execution type and name with the attributes.
Ref<WKJob> makeJob(const std::string& type, const std::string& name,
                   const std::map<std::string, std::string>& attributes = {});

// The code of the WKException of the given class that the call throws; 0
// when it throws none.
template <class E, class Call>
int thrownCode(Call call) {
    try {
        call();
    } catch (const E& e) {
        return e.getCode();
    }
    return 0;
}

}  // namespace insttest
