#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKExecutionAgentBase.h"
#include "event/WKEventGeneratorBase.h"
#include "exception/WKStartRetries.h"

class WKJobInstance;

// The exception event generator of jobs, registered as "job_except". The
// execution agents report through it the jobs whose start failed or that
// cannot run.
//
// Its watching of jobs (misschedule, overrun, underrun) is not part of this
// build yet: it takes registrations without watching them and refuses the
// texts of its definitions until it reads them.
class WKJobExceptionEventGenerator final : public WKEventGeneratorBase {
  public:
    WKJobExceptionEventGenerator() = default;
    ~WKJobExceptionEventGenerator() override { cleanup(); }

    // The raise helpers of the execution agents: they find the generator
    // registered as "job_except" at every call.
    static WKExecutionAgentBase::ExceptionRaiser raiser();

    std::string getClassName() const override { return "WKJobExceptionEventGenerator"; }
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

    // Counts a failed start of the job (WKStartRetries): StartFailed while it
    // may be tried again (true), CannotRun and StartFailed at the limit. The
    // code is not used.
    bool startFailedExcepiton(const Ref<WKJobInstance>& job, int code);
    // Publishes the job's CannotRun at once, asking no filter. The code is
    // not used.
    void cannotRunException(const Ref<WKJobInstance>& job, int code);

  private:
    WKStartRetries m_startRetries;
};
