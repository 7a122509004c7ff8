#pragma once

#include <optional>
#include <string>

#include "daemon/WKServiceMethod.h"
#include "manager/WKScheduler.h"

#include "common/WKException.h"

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
    // A variable list a new instance would not take whole is refused before
    // anything is made: WKSchedulerException 2078 naming the entry at fault.
    static void checkVariableList(const std::string& list);
    // The reason the scheduler gave for a result code other than 0, logged
    // and written as "errormessages"; nothing without one.
    static void reportRefusal(const std::optional<WKException>& refusal, WKOutParams& out);

  protected:
    WKScheduler* m_scheduler;
};
