#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "event/WKSubscriber.h"
#include "exception/WKFlowHandlerBook.h"
#include "exception/WKHandlerManagerSingleton.h"
#include "exception/WKRerunTable.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventFilter.h"
#include "flow/WKExceptionHandler.h"
#include "instance/WKFlowExceptionHandlers.h"

class WKEvent;
class WKFlowInstance;

// One registered handler of an exception definition: the instance it acts
// on, the manager's own copy of the handler (its firing count lives here)
// and whether its alarm was raised.
struct WKFlowHandlerInfo {
    std::string m_instanceName;
    WKExceptionHandler m_handler;
    bool m_alarmRaised = false;
};

// The handlers registered for one exception definition, every instance's.
struct WKFlowHandlerEntry {
    Ref<WKEventDef> m_definition;
    std::list<WKFlowHandlerInfo> m_handlers;
};

using WKRerunFlowInfo = WKRerunTable<WKFlowInstance>::Entry;

// Applies the exception handlers (kill, rerun, alarm) of flow instances and
// sub-flows. It is the flow exception generator's filter: passedFilter
// raises an alarm at once (once per registered handler), records a kill or
// rerun, and holds back the event whose exception a Rerun takes over. The
// periodic task "processRerunFlows" kills recorded instances at its next
// pass and reruns one once it has completed, its delay has passed since its
// finish and it is not suspended. A handler fires at most its times limit.
//
// Two locks, never held together: the handler lock over the handler and
// instance tables, the rerun table's own. Instances are acted on outside
// both: they take their controllers' locks, which come first.
class WKFlowExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKFlowExceptionHandlerManager, WKFlowExceptionHandlers>,
      public WKFlowExceptionHandlers,
      private WKFlowHandlerBook<WKFlowInstance, WKFlowHandlerEntry> {
  public:
    std::string getClassName() const override { return "WKFlowExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters the instance's handlers and registers their definitions with
    // their generators. The kill or rerun that an instance read back from
    // storage still waited for waits again, counted as it was.
    void registerHandlers(const Ref<WKFlowInstance>& instance) override;
    // Drops the handlers of every definition the instance registered, its
    // pending kill or rerun, and their registrations.
    void unregisterHandlers(const std::string& name) override;
    // The body of the periodic task "processRerunFlows". The firing counts
    // recorded since the last pass are written to the instances' storage
    // here, where no controller lock is held.
    void processRerunFlows();
    // Once the restored instances run again: an instance whose stored rerun
    // could not be taken up again (its handler is gone) has its held-back
    // end let go, and the history says so.
    void endRecovery();

    // For tests: the pending kills and reruns.
    size_t pendingCount() { return m_reruns.size(); }

  private:
    friend class WKHandlerManagerSingleton<WKFlowExceptionHandlerManager, WKFlowExceptionHandlers>;
    WKFlowExceptionHandlerManager();

  public:
    // Out of line: the records hold instances, which this header only names.
    ~WKFlowExceptionHandlerManager() override;

  private:
    void storeCounts();
    // The waiting kill or rerun that the instance carries from storage,
    // entered again; one whose handler cannot be found is kept for
    // endRecovery.
    void takeUpPending(const Ref<WKFlowInstance>& instance);
    // The instance of a record that leaves the table no longer waits for it.
    static void forget(const WKRerunFlowInfo& entry);

    // Instances whose firing counts changed, by id, until the next pass.
    std::map<int, Ref<WKFlowInstance>> m_toStore;
    // Restored instances whose held-back end waits for endRecovery; under
    // the handler lock.
    std::vector<Ref<WKFlowInstance>> m_unrestored;
};
