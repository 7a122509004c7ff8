#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "storage/WKPseudoFlowInstance.h"

class WKFlowInstance;
class WKInstanceManagerMethod;
class WKPolicyInfo;
class WKUser;

// The clients' road to flow instances: listings of summary records, one
// instance or one element of a flow array in full, the removal policy, and
// the control of instances. Each method reads its parameters, calls one
// operation of the instance manager with the caller, maps what it throws to
// a return code and writes "return" last. The managers behind it decide
// access; while a snapshot is in progress every request is refused with 22.
class WKInstanceManagerService final : public WKServiceBase {
  public:
    // Owns nothing until initialize_.
    WKInstanceManagerService();
    ~WKInstanceManagerService() override;

    // A service for one request, initialised: the registry's factory.
    static WKServiceBase* create();
    // Creates the dispatcher and the method objects and registers them.
    bool initialize_();

    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

    // The forwarding operations the methods call.
    void getPseudoInstances_(const WKUser& user, const std::string& filter,
                             std::list<WKPseudoFlowInstance>& instances);
    void getInstanceInfo_(const WKUser& user, long id, Ref<WKFlowInstance>& instance);
    void getFlowArrayInstanceInfo_(const WKUser& user, const std::string& arrayName, int index,
                                   Ref<WKFlowInstance>& instance);
    void getPolicy_(WKPolicyInfo& info);
    void killInstance_(const WKUser& user, long id);
    void suspendInstance_(const WKUser& user, long id);
    void resumeInstance_(const WKUser& user, long id);
    void signalInstance_(const WKUser& user, long id, int signal);

    // The rerun and start-point requests, and their forwarding operations.
    void addRerunMethods_();
    void clearStartingPoint(const WKUser& user, long id);
    void unsetJobAsRerunStartPoint_(const WKUser& user, long id, const std::string& job,
                                    bool jobArray);
    void setJobAsRerunStartPoint_(const WKUser& user, long id, const std::string& job,
                                  bool jobArray, bool runExitedElements,
                                  const std::vector<int>& indexes,
                                  const std::list<std::string>& elements);
    void rerunInstance_(const WKUser& user, long id, const std::string& variables,
                        bool startPointsOnly);
    // The requests that bring a new definition, and the dependency request.
    void addNewDefMethods_();
    // refresh: 0 a rerun, 1 the new definition only put in place.
    void rerunInstanceWithNewDef_(const WKUser& user, const std::string& document, long id,
                                  const std::string& variables, bool startPointsOnly, int refresh);

  private:
    std::unique_ptr<WKServiceDispatcher> m_dispatcher;
    std::list<std::unique_ptr<WKInstanceManagerMethod>> m_methods;
};
