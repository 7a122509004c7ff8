#pragma once

// What the instance tests share: a work directory with the variable manager
// and the stored definitions in it, the log at every level, a generator
// standing under the execution types the job definitions name, the flow cache
// over the stored definitions, and small builders of definitions and
// instances.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKException.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace insttest {

inline std::string fixture(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/instances/" + name;
}

// Each test: a work directory as QN_WORK_DIR, the variable manager, the
// flow storage and version histories with the flow cache over them, the log,
// and the link generator, which follows nothing, standing under the
// execution types the fixtures use, so that their job definitions can be
// read back from archives.
class InstanceTest : public ::testing::Test {
  protected:
    InstanceTest();
    ~InstanceTest() override;

    // Stores the definition under the tag (replacing what the tag held) and
    // has the flow cache load the stored definitions, as a restart would:
    // the cache's definition of the tag, which archives that name the tag
    // find from now on.
    Ref<WKFlow> storeFlow(const std::string& tag, const Ref<WKFlow>& flow);

    // Sets a variable of a scope in the variable manager.
    void setVariable(const std::string& scope, const std::string& name, const std::string& value);
    // The log lines written below the debug levels (levels 0 to 7).
    std::vector<std::string> linesBelowDebug() const;

    LogCapture m_log;
    TempDir m_work;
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
