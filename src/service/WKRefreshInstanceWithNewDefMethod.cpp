#include "service/WKRefreshInstanceWithNewDefMethod.h"

#include <cstdint>
#include <string>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKRefreshInstanceWithNewDefMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                               double) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    std::string document;
    in.getParam("xmlFlowDef", document);
    const int64_t id = readId(in);
    // A refresh answers its code only: no "errormessages", even on failure.
    out.setParam(WKOutParams::RETURN, runHandled(Handlers::kPlain, [&] {
                     m_service->rerunInstanceWithNewDef_(user, document, static_cast<long>(id),
                                                         std::string(), true, 1);
                 }));
}
