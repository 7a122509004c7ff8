#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>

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
    // their generators.
    void registerHandlers(const Ref<WKFlowInstance>& instance) override;
    // Drops the handlers of every definition the instance registered, its
    // pending kill or rerun, and their registrations.
    void unregisterHandlers(const std::string& name) override;
    // The body of the periodic task "processRerunFlows". The firing counts
    // recorded since the last pass are written to the instances' storage
    // here, where no controller lock is held.
    void processRerunFlows();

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

    // Instances whose firing counts changed, by id, until the next pass.
    std::map<int, Ref<WKFlowInstance>> m_toStore;
};
