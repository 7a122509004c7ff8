#include "service/WKNullMethod.h"

void WKNullMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, 8, "WKNullMethod::invoke ... Entering");
    out.setParam(WKOutParams::RETURN, 0);
    logMessage(kSource, 8, "WKNullMethod::invoke ... Leaving");
}
