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
    int64_t id = 0;
    in.getParam("id", id);
    out.setParam(WKOutParams::RETURN, runHandled(Handlers::kMapped, [&] {
                     m_service->clearStartingPoint(user, static_cast<long>(id));
                 }));
}
