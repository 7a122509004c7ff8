#include "service/WKGetFlowArrayInstanceInfoMethod.h"

#include <string>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "instance/WKFlowInstance.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

namespace {
// An element's index as the request writes it: decimal digits only, blanks
// around them aside. A text that is no number would read as 0 and be asked
// for as element 0, which the user never named.
bool readIndex(std::string text, int& index) {
    WKUtils::trimWhitespace(text);
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    index = std::stoi(text);
    return true;
}
}  // namespace

void WKGetFlowArrayInstanceInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                              double) {
    std::string arrayName;
    in.getParam("arrayName", arrayName);
    std::string written;
    in.getParam("index", written);
    int index = 0;
    if (!readIndex(written, index)) {
        // Answered as an element that is not found, named as it was written.
        out.setRefusal(WKInstanceManagerException(26481, 3, __LINE__, __FILE__)
                       << arrayName << written);
        out.setParam(WKOutParams::RETURN, 8004);
        return;
    }
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    Ref<WKFlowInstance> instance;
    int code = runHandled(Handlers::kPlain, [&] {
        m_service->getFlowArrayInstanceInfo_(user, arrayName, index, instance);
    });
    if (code == 0) {
        out.setParam("flowInstance", instance);
    }
    out.setParam(WKOutParams::RETURN, code);
}
