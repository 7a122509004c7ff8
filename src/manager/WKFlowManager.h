#pragma once

#include <map>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "instance/WKFlowInstance.h"

// The daemon's flow manager: the table of active flow instances, and the
// look-up of an instance by id that falls back to the flow instance storage.
// Submission, exclusive flows, recovery and the instances' ends come with
// the scheduler and the instance manager.
class WKFlowManager final {
  public:
    // Creates the manager when there is none.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKFlowManager* getTaskweaveManager();
    static void cleanup();

    ~WKFlowManager() = default;
    WKFlowManager(const WKFlowManager&) = delete;
    WKFlowManager& operator=(const WKFlowManager&) = delete;

    // Enters an active instance; false when the id is already there.
    bool addToList(long id, const Ref<WKFlowInstance>& instance);
    // Whether the id was there.
    bool removeFromList(long id);
    // The active instance, or none.
    Ref<WKFlowInstance> findInstance(long id);
    // The active instance, else the stored one, else none. Exceptions of the
    // storage reach the caller.
    Ref<WKFlowInstance> getInstance(long id);
    bool hasNoActiveInstances();

  private:
    WKFlowManager() = default;

    std::map<long, Ref<WKFlowInstance>> m_activeInstances;
    Mutex m_tableLock{LockRank::kManager};
};
