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
#include "instance/WKFlowArrayExceptionHandlers.h"

class WKEvent;
class WKFlowArrayInstance;

// The one handler registered for an exception definition, and the flow
// array it acts on.
struct WKFlowArrayHandlerInfo {
    std::string m_instanceName;
    WKExceptionHandler m_handler;
};

// The handler registered for one exception definition.
struct WKFlowArrayHandlerEntry {
    Ref<WKEventDef> m_definition;
    WKFlowArrayHandlerInfo m_info;
};

using WKRerunFlowArrayInfo = WKRerunTable<WKFlowArrayInstance>::Entry;

// Applies the exception handlers (kill, rerun, alarm) of flow arrays, as the
// flow handler manager does for flows, with these differences: a definition
// has one handler (a later registration of its text replaces it), an alarm
// goes out at every exception and writes no history, and a recorded rerun
// waits for completion and its delay only, not for a suspended array to be
// resumed. A Rerun handler fires at most its times limit, like every other
// handler; the count lives in the registered handler. The periodic task is
// "processRerunFlowArrays".
class WKFlowArrayExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKFlowArrayExceptionHandlerManager,
                                       WKFlowArrayExceptionHandlers>,
      public WKFlowArrayExceptionHandlers,
      private WKFlowHandlerBook<WKFlowArrayInstance, WKFlowArrayHandlerEntry> {
  public:
    std::string getClassName() const override { return "WKFlowArrayExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters the flow array's handlers and registers their definitions.
    void registerHandlers(const Ref<WKFlowArrayInstance>& instance) override;
    // Drops the handlers of the definitions the array registered, its
    // pending kill or rerun, and their registrations.
    void unregisterHandlers(const std::string& name) override;
    // The body of the periodic task "processRerunFlowArrays".
    void processRerunFlows();

    // For tests: the pending kills and reruns.
    size_t pendingCount() { return m_reruns.size(); }

  private:
    friend class WKHandlerManagerSingleton<WKFlowArrayExceptionHandlerManager,
                                           WKFlowArrayExceptionHandlers>;
    WKFlowArrayExceptionHandlerManager();

  public:
    // Out of line: the records hold instances, which this header only names.
    ~WKFlowArrayExceptionHandlerManager() override;
};
