/*
 * Turns a missing-parameter exception into a log entry, a kept refusal and "return".
 */
#include "daemon/WKServiceMethod.h"

#include "daemon/WKOutParams.h"

void WKServiceMethod::refuseMissing(WKOutParams& out, const WKException& missing) const {
    missing.log();
    keepRefusal(missing);
    out.setParam(WKOutParams::RETURN, missing.getCode());
}
