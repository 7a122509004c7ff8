#pragma once

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKServiceMethod.h"

class WKAccessService;

// The base of the access service's methods; it keeps only the request name.
class WKAccessServiceMethod : public WKServiceMethod {
  public:
    WKAccessServiceMethod(const std::string& name, WKAccessService*) : WKServiceMethod(name) {}

  protected:
    static constexpr const char* kSource = "WKAccessService";

    // A configuration switch: "return" 1 when on, 0 when off.
    static void answerSwitch(WKOutParams& out, bool on) {
        out.setParam(WKOutParams::RETURN, on ? 1 : 0);
    }

    // The queries that can meet a missing manager: the entry line, the work,
    // "return" 0, or the code of a WKCommonException instead, and the exit line.
    template <class Work>
    static void runQuery(WKOutParams& out, const char* className, Work work) {
        logMessage(kSource, 9, "%s::invoke, entered", className);
        try {
            work();
            out.setParam(WKOutParams::RETURN, 0);
        } catch (const WKCommonException& e) {
            out.setParam(WKOutParams::RETURN, e.getCode());
        }
        logMessage(kSource, 9, "%s::invoke, finished", className);
    }
};
