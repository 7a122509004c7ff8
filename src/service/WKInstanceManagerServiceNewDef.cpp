// The requests of the instance manager service that bring a new flow
// definition to an instance, and the manual completion of a dependency.
#include <memory>
#include <string>

#include "common/logMessage.h"
#include "manager/WKInstanceManager.h"
#include "service/WKCompleteDependencyMethod.h"
#include "service/WKInstanceManagerService.h"
#include "service/WKRefreshInstanceWithNewDefMethod.h"
#include "service/WKRerunInstanceWithNewDefMethod.h"

namespace {
const char* const kSource = "WKInstanceManagerService";
}  // namespace

void WKInstanceManagerService::addNewDefMethods_() {
    m_methods.push_back(std::make_unique<WKRerunInstanceWithNewDefMethod>(this));
    m_methods.push_back(std::make_unique<WKRefreshInstanceWithNewDefMethod>(this));
    m_methods.push_back(std::make_unique<WKCompleteDependencyMethod>(this));
}

void WKInstanceManagerService::rerunInstanceWithNewDef_(const WKUser& user,
                                                        const std::string& document, long id,
                                                        const std::string& variables,
                                                        bool startPointsOnly, int refresh) {
    logMessage(kSource, 8, "WKInstanceManagerService::rerunInstanceWithNewDef_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::rerunInstanceWithNewDef_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->rerunInstanceWithNewDef(user, document, id, variables,
                                                                     startPointsOnly, refresh);
    logMessage(kSource, 8, "WKInstanceManagerService::rerunInstanceWithNewDef_ ():Finished");
}
