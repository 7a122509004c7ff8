#include "service/WKSignalInstanceMethod.h"

#include <cstdint>

#include "common/WKException.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKSignalInstanceMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const int64_t id = readId(in);
    int signal = 0;
    in.getParam("signalId", signal);
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    int code = runHandled(Handlers::kSignal,
                          [&] { m_service->signalInstance_(user, static_cast<long>(id), signal); });
    // The instance manager's number for this refusal is the one of an
    // unknown removal policy; the reason the client reads names the instance
    // that could not be signalled.
    if (code == 8007) {
        keepRefusal(WKException(27021, 3) << idAsWritten());
    }
    out.setParam(WKOutParams::RETURN, code);
}
