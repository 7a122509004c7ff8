/*
 * Reads the instance id from the request and has the instance manager service clear its starting
 * points, with the outcome of runHandled as the return.
 */
#include "service/WKClearStartingPointMethod.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"
#include "service/WKRerunElementLists.h"

void WKClearStartingPointMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    // Read outside runHandled, so an exception from here leaves invoke.
    const int64_t id = readId(in);
    out.setParam(WKOutParams::RETURN, runHandled(Handlers::kMapped, [&] {
                     m_service->clearStartingPoint(user, static_cast<long>(id));
                 }));
}
