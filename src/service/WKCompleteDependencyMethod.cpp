/*
 * Marks a dependency as completed: the instance id, work item name and event definition are read
 * first, then passed together to the instance manager inside runHandled, whose result is the
 * return.
 */
#include "service/WKCompleteDependencyMethod.h"

#include <cstdint>
#include <string>

#include "common/Ref.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "flow/WKEventDef.h"
#include "manager/WKInstanceManager.h"
#include "security/WKUser.h"
#include "service/WKEventDefParam.h"

void WKCompleteDependencyMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    // Stands in for an absent caller, so the reference below is never bound to null.
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    const int64_t id = readId(in);
    std::string item;
    in.getParam("workItemName", item);
    const Ref<WKEventDef> definition = readEventDefParam(in, "dependency");
    out.setParam(WKOutParams::RETURN, runHandled(Handlers::kMapped, [&] {
                     WKInstanceManager::getInstanceManager()->completeDependency(
                         user, static_cast<long>(id), item, definition);
                 }));
}
