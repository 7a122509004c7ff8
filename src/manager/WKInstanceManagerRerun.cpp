// Reruns and rerun start points as the instance manager service asks for
// them: the flow manager checks the caller's rights and the instance's state
// and does the work; a rerun takes the instance out of the cache there.
#include <cstdlib>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"

void WKInstanceManager::rerunInstance(const WKUser& user, long id, const std::string& variables,
                                      bool startPointsOnly) {
    if (m_cache == nullptr) {
        WKI18NMsg msg(26195, 3);
        msg << __LINE__ << "Cache Pointer";
        logMessage("WKInstanceManager", 3, "%s: %s", "WKInstanceManager::rerunInstance()",
                   msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    WKFlowManager::getTaskweaveManager()->rerunFlowInstance(user, id, variables, startPointsOnly);
}

void WKInstanceManager::clearStartingPoint(const WKUser& user, long id) {
    WKFlowManager::getTaskweaveManager()->clearStartingPoint(user, id);
}

void WKInstanceManager::unsetJobAsRerunStartPoint(const WKUser& user, long id,
                                                  const std::string& job, bool jobArray) {
    WKFlowManager::getTaskweaveManager()->unsetJobAsRerunStartPoint(user, id, job, jobArray);
}

void WKInstanceManager::setJobAsRerunStartPoint(const WKUser& user, long id, const std::string& job,
                                                bool jobArray, bool runExitedElements,
                                                const std::vector<int>& indexes,
                                                const std::list<std::string>& elements) {
    // The element words ("ALL", "FAILED") go down as they came.
    WKFlowManager::getTaskweaveManager()->setJobAsRerunStartPoint(
        user, id, job, jobArray, runExitedElements, indexes, elements);
}
