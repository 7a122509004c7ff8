#pragma once

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKServiceMethod.h"

// The base of the batch configuration methods; it keeps only the request name.
class WKVYRCfgMethod : public WKServiceMethod {
  public:
    using WKServiceMethod::WKServiceMethod;

  protected:
    // The steps every method shares: its entry line, the work (reading the
    // parameter, asking the batch configuration manager, writing the result),
    // "return" 0, or the code of a Caught exception instead, and its exit line.
    template <class Caught, class Work>
    static void run(WKOutParams& out, const char* className, int level, Work work) {
        logMessage("WKVYRCfgService", level, "%s::invoke, entered", className);
        try {
            work();
            out.setParam(WKOutParams::RETURN, 0);
        } catch (const Caught& e) {
            // Number 2 is a part of the daemon that is missing, not the fault
            // its catalogue text names.
            if (e.getCode() != 2) {
                out.setRefusal(e);
            }
            out.setParam(WKOutParams::RETURN, e.getCode());
        }
        logMessage("WKVYRCfgService", level, "%s::invoke, finished", className);
    }
};
