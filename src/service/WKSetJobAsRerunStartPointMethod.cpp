#include "service/WKSetJobAsRerunStartPointMethod.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"
#include "service/WKRerunElementLists.h"

void WKSetJobAsRerunStartPointMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                             double) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    const int64_t id = readId(in);
    std::string job;
    in.getParam("jobname", job);
    bool inAllElements = false;
    in.getParam("inallelements", inAllElements);
    std::string elementsText;
    try {
        in.getParam("FAElementsListString", elementsText);
    } catch (const WKParamException&) {
        elementsText.clear();
    }
    const std::list<std::string> elements =
        WKRerunElementLists::flowArrayElements(elementsText, inAllElements);
    out.setParam(WKOutParams::RETURN, runHandled(Handlers::kMapped, [&] {
                     m_service->setJobAsRerunStartPoint_(user, static_cast<long>(id), job, false,
                                                         false, std::vector<int>(), elements);
                 }));
}
