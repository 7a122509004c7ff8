// The rerun and start-point requests of the instance manager service, and
// the operations through which they reach the instance manager.
#include <memory>

#include "common/logMessage.h"
#include "manager/WKInstanceManager.h"
#include "service/WKClearStartingPointMethod.h"
#include "service/WKInstanceManagerService.h"
#include "service/WKRerunInstanceMethod.h"
#include "service/WKSetJAAsRerunStartPointMethod.h"
#include "service/WKSetJobAsRerunStartPointMethod.h"
#include "service/WKunSetJAAsRerunStartPointMethod.h"
#include "service/WKunSetJobAsRerunStartPointMethod.h"

namespace {
const char* const kSource = "WKInstanceManagerService";

const char* flag(bool on) {
    return on ? "TRUE" : "FALSE";
}
}  // namespace

void WKInstanceManagerService::addRerunMethods_() {
    m_methods.push_back(std::make_unique<WKClearStartingPointMethod>(this));
    m_methods.push_back(std::make_unique<WKunSetJobAsRerunStartPointMethod>(this));
    m_methods.push_back(std::make_unique<WKunSetJAAsRerunStartPointMethod>(this));
    m_methods.push_back(std::make_unique<WKSetJobAsRerunStartPointMethod>(this));
    m_methods.push_back(std::make_unique<WKSetJAAsRerunStartPointMethod>(this));
    m_methods.push_back(std::make_unique<WKRerunInstanceMethod>(this));
}

void WKInstanceManagerService::clearStartingPoint(const WKUser& user, long id) {
    logMessage(kSource, 8, "WKInstanceManagerService::clearStartingPoint():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::clearStartingPoint():instance id is (%ld)",
               id);
    WKInstanceManager::getInstanceManager()->clearStartingPoint(user, id);
    logMessage(kSource, 8, "WKInstanceManagerService::clearStartingPoint():Finished");
}

void WKInstanceManagerService::unsetJobAsRerunStartPoint_(const WKUser& user, long id,
                                                          const std::string& job, bool jobArray) {
    logMessage(kSource, 8, "WKInstanceManagerService::unsetJobAsRerunStartPoint_ ():Entered");
    logMessage(kSource, 10,
               "WKInstanceManagerService::unsetJobAsRerunStartPoint_ ():instance id is (%ld), "
               "jobname is (%s); isJobArray is (%s)",
               id, job.c_str(), flag(jobArray));
    WKInstanceManager::getInstanceManager()->unsetJobAsRerunStartPoint(user, id, job, jobArray);
    logMessage(kSource, 8, "WKInstanceManagerService::unsetJobAsRerunStartPoint_ ():Finished");
}

void WKInstanceManagerService::setJobAsRerunStartPoint_(const WKUser& user, long id,
                                                        const std::string& job, bool jobArray,
                                                        bool runExitedElements,
                                                        const std::vector<int>& indexes,
                                                        const std::list<std::string>& elements) {
    const char* label = "WKInstanceManagerService::setJobAsRerunStartPoint_ ()";
    logMessage(kSource, 8, "%s:Entered", label);
    logMessage(kSource, 10, "%s:instance id is (%ld), jobname is (%s), isJobArray is (%s)", label,
               id, job.c_str(), flag(jobArray));
    WKInstanceManager::getInstanceManager()->setJobAsRerunStartPoint(
        user, id, job, jobArray, runExitedElements, indexes, elements);
    logMessage(kSource, 8, "%s:Finished", label);
}

void WKInstanceManagerService::rerunInstance_(const WKUser& user, long id,
                                              const std::string& variables, bool startPointsOnly) {
    logMessage(kSource, 8, "WKInstanceManagerService::rerunInstance_ ():Entered");
    logMessage(kSource, 10, "WKInstanceManagerService::rerunInstance_ ():(%ld);", id);
    WKInstanceManager::getInstanceManager()->rerunInstance(user, id, variables, startPointsOnly);
    logMessage(kSource, 8, "WKInstanceManagerService::rerunInstance_ ():Finished");
}
