#pragma once

#include <string>

#include "daemon/WKServiceMethod.h"
#include "manager/WKScheduler.h"

class WKException;
class WKOutParams;

// The base of the scheduler service's request methods: each reads its
// parameters, calls one operation of the scheduler with the caller and writes
// the result and "return". Made only while the scheduler exists.
class WKSchedulerMethod : public WKServiceMethod {
  public:
    explicit WKSchedulerMethod(const std::string& name)
        : WKServiceMethod(name), m_scheduler(WKScheduler::getScheduler()) {}
    ~WKSchedulerMethod() override = default;

    // The code of an exception caught by one of the submit methods, after
    // it was logged and written as "errormessages"; run is false for
    // WK_SubmitAndRunFlow, where engine number 2044 is no special case.
    static int submitFailure(const WKException& e, WKOutParams& out, bool run);

  protected:
    WKScheduler* m_scheduler;
};
