#include "service/WKAckManualJobMethod.h"

#include <climits>
#include <cstdint>
#include <string>

#include "common/WKUtils.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKAckManualJobMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string written;
    std::string name;
    std::string description;
    in.getParam("flowid", written);
    const int64_t flowId = WKUtils::readInstanceId(written);
    in.getParam("name", name);
    in.getParam("description", description);
    // Read wide: a code beyond the range of int must be refused as out of
    // range, not wrap round into a valid one.
    int64_t exitCode = 0;
    if (in.hasParam("exitcode")) {
        in.getParam("exitcode", exitCode);
    }
    int code = exitCode < INT_MIN || exitCode > INT_MAX ? -1 : static_cast<int>(exitCode);
    out.setParam(WKOutParams::RETURN,
                 m_manager->ackManualJob(*caller, flowId, name, description, code));
}
