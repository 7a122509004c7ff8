#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKEventGeneratorBase.h"
#include "event/WKSubscriber.h"
#include "exception/WKEventFilter.h"
#include "instance/WKEventState.h"

// The exception event generator of flow arrays, registered as
// "flowarray_except" and given to the flow array event generator as its
// filter.
//
// Its watching of flow arrays (overrun, underrun, misschedule) is not part of
// this build yet: it stands in the registry and in the filter chain, lets
// every event pass, takes registrations without watching them and publishes
// nothing. The texts of its definitions are refused until it reads them.
class WKFlowArrayExceptionEventGenerator final : public WKSubscriber,
                                                 public WKEventGeneratorBase,
                                                 public WKEventFilter {
  public:
    WKFlowArrayExceptionEventGenerator() = default;
    ~WKFlowArrayExceptionEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return "WKFlowArrayExceptionEventGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    // Throws WKCommonException 18: exception texts are not read yet.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    void registerEvent(const Ref<WKEventDef>&) override {}
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    // Every event may be published.
    bool passedFilter(const Ref<WKEvent>& event) override;

    // The activity bookkeeping of the flow arrays: nothing is kept yet.
    void registerActivity(const std::string&, WKEventStateList*, const std::string&) {}
    void unregisterActivity(const std::string&) {}
};
