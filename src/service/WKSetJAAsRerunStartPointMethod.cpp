#include "service/WKSetJAAsRerunStartPointMethod.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"
#include "service/WKRerunElementLists.h"

void WKSetJAAsRerunStartPointMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                            double) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    const int64_t id = readId(in);
    std::string job;
    in.getParam("jobname", job);
    bool inAllElements = false;
    in.getParam("inallelements", inAllElements);
    bool runExitedElements = false;
    in.getParam("runExitedElements", runExitedElements);
    std::string indexesText;
    in.getParam("elementsListString", indexesText);
    std::string elementsText;
    in.getParam("FAElementsListString", elementsText);
    int code = runHandled(Handlers::kMapped, [&] {
        const std::vector<int> indexes = WKRerunElementLists::elementIndexes(indexesText);
        const std::list<std::string> elements =
            WKRerunElementLists::flowArrayElements(elementsText, inAllElements);
        m_service->setJobAsRerunStartPoint_(user, static_cast<long>(id), job, true,
                                            runExitedElements, indexes, elements);
    });
    out.setParam(WKOutParams::RETURN, code);
}
