// A rerun with a new definition, handed to the flow manager, and the manual
// completion of one dependency of a work item of an active instance.
#include <string>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKEventDef.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"

namespace {
const char* const kSource = "WKInstanceManager";

// Request code of the access check of a manual dependency completion.
constexpr int kCompleteDependency = 20;

// A catalogue message logged as "label: Line: n text", then "not found" (2).
[[noreturn]] void failCompleteDependency(int number, int line, const std::string& parameter) {
    WKI18NMsg msg(number, 3);
    if (!parameter.empty()) {
        msg << parameter;
    }
    logMessage(kSource, 3, "%s: Line: %d %s", "WKInstanceManager::completeDependency", line,
               msg.getText().c_str());
    throw WKCommonException(2, 3);
}
}  // namespace

void WKInstanceManager::rerunInstanceWithNewDef(const WKUser& user, const std::string& document,
                                                long id, const std::string& variables,
                                                bool startPointsOnly, int refresh) {
    if (m_cache == nullptr) {
        WKI18NMsg msg(26195, 3);
        msg << __LINE__ << "Cache Pointer";
        logMessage(kSource, 3, "%s: %s", "WKInstanceManager::rerunInstanceWithNewDef()",
                   msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    WKFlowManager::getTaskweaveManager()->rerunFlowInstanceWithNewDef(
        user, document, id, variables, startPointsOnly, refresh != 0);
}

void WKInstanceManager::completeDependency(const WKUser& user, long id, const std::string& item,
                                           const Ref<WKEventDef>& definition) {
    if (definition == nullptr) {
        failCompleteDependency(26135, __LINE__, std::string());
    }
    Ref<WKFlowInstance> instance;
    try {
        instance = WKFlowManager::getTaskweaveManager()->getInstance(id);
    } catch (const WKStorageException&) {
        // A file that cannot be read is an instance that cannot be found.
        instance = nullptr;
    }
    if (instance == nullptr) {
        failCompleteDependency(26155, __LINE__, std::to_string(id));
    }
    _checkAccess(user, instance->getOwner(), kCompleteDependency);
    instance->completeDependency(item, definition, user);
}
