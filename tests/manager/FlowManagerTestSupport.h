#pragma once

// What the flow manager tests share: the controller tests' engine (the real
// switchboard, history log, update manager, handler managers) in a work
// directory of the test's own, with the flow instance storage, the periodic
// manager (not started: tests run the periodic pass themselves), the general
// pool, the access tables, the mailer and the flow manager itself.

#include <map>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowManager.h"
#include "support/instance/ControllerTestSupport.h"

namespace fmtest {

class FlowManagerTest : public ctltest::ControllerTest {
  protected:
    explicit FlowManagerTest(int poolWorkers = 2);
    ~FlowManagerTest() override;

    static WKFlowManager* manager() { return WKFlowManager::getTaskweaveManager(); }

    // A definition "alice:<name>" with the attributes, stored and loaded
    // through the flow cache so that stored instances of it can be read back.
    Ref<WKFlow> definition(const std::string& name,
                           const std::map<std::string, std::string>& attributes = {});
    // A new instance of the definition as the scheduler hands it over:
    // owned by alice, no id yet.
    static Ref<WKFlowInstance> fresh(const Ref<WKFlow>& flow);

    std::string activeFile(long id) const;
    std::string finishedFile(long id) const;
    // The actions of the FLOW records about the instance name, in order.
    std::vector<std::string> flowActions(const std::string& instanceName) const;
    // The action data of the first record of that action about the name.
    std::string actionData(const std::string& instanceName, const std::string& action) const;
};

}  // namespace fmtest
