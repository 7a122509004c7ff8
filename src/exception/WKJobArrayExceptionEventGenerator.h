#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKExecutionAgentBase.h"
#include "event/WKEventGeneratorBase.h"
#include "event/WKSubscriber.h"
#include "exception/WKEventFilter.h"
#include "exception/WKStartRetries.h"
#include "instance/WKEventState.h"

class WKJobArrayInstanceInfo;
class WKJobInstance;

// The exception event generator of job arrays, registered
// as "jobarray_except" and given to the job array event generator as its
// filter.
//
// The execution agents report through it the job arrays whose submission
// failed or that cannot run. Its watching of job arrays (overrun, underrun,
// misschedule) is not part of this build yet: it stands in the registry and in the filter chain,
// lets every event pass, takes registrations without watching them and publishes nothing. The texts
// of its definitions are refused until it reads them.
class WKJobArrayExceptionEventGenerator final : public WKSubscriber,
                                                public WKEventGeneratorBase,
                                                public WKEventFilter {
  public:
    WKJobArrayExceptionEventGenerator() = default;
    ~WKJobArrayExceptionEventGenerator() override { cleanup(); }

    // The raise helpers of the execution agents: they find the generator
    // registered as "jobarray_except" at every call.
    static WKExecutionAgentBase::ExceptionRaiser raiser();

    std::string getClassName() const override { return "WKJobArrayExceptionEventGenerator"; }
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

    // The bookkeeping of the job arrays of the instances: nothing
    // is kept yet.
    void registerJobArray(const std::string&, WKEventStateList*, const std::string&) {}
    void unregisterJobArray(const std::string&) {}
    void updateJobArray(WKJobArrayInstanceInfo*) {}
    // A job array whose elements cannot be made: publishes at once, without
    // asking any filter, its StartFailed and then its CannotRun event (named
    // by its job instance's name up to the first "%"). The code is not used.
    void generateStartfailCannotrunEvent(WKJobArrayInstanceInfo* record, int code);

    // Counts a failed submission of the job instance (an element list; the
    // count is kept under its full name, WKStartRetries): StartFailed of its
    // job array while it may be tried again (true), CannotRun and
    // StartFailed at the limit. The code is not used.
    bool startFailedExcepiton(const Ref<WKJobInstance>& job, int code);
    // Publishes the CannotRun of the job array at once, asking no filter.
    // The code is not used.
    void cannotRunException(const Ref<WKJobInstance>& job, int code);

  private:
    WKStartRetries m_startRetries;
};
