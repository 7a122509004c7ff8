// The user variables of flow instances as clients change them: which scope a
// request addresses, who may change it and when, and keeping the variable
// log free of instances that are gone.
#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/logMessage.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"
#include "security/WKAccessMask.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKInstanceManager";

[[noreturn]] void refuse(int code) {
    throw WKCommonException(code, 3);
}

// The fields of an instance name before its first and second colons.
std::string fieldOf(const std::string& name, int field) {
    size_t first = name.find(':');
    if (field == 0) {
        return name.substr(0, first);
    }
    if (first == std::string::npos) {
        return std::string();
    }
    size_t second = name.find(':', first + 1);
    return name.substr(first + 1, second == std::string::npos ? second : second - first - 1);
}

void add(const std::string& scope, const std::string& list, const WKUser& user) {
    if (!WKVariableMgr::getVariableMgr()->addAndStoreVariables(scope, list, user)) {
        throw WKVariableMgr::listRefused(51, list);
    }
}

bool remove(const std::string& scope, const std::string& list, const WKUser& user) {
    return WKVariableMgr::getVariableMgr()->removeAndEraseVariables(scope, list, user);
}

// The instance id a scope's id text is written as (decimal, no sign, no
// leading zero, as instance names write it), or 0 when it is no such text.
long givenIdOf(const std::string& text) {
    long id = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, id);
    return error == std::errc() && stop == end && text[0] != '0' && id > 0 ? id : 0;
}
}  // namespace

Ref<WKFlowInstance> WKInstanceManager::_instanceForVariables(const WKUser& user, long id) {
    Ref<WKFlowInstance> instance;
    getInstanceInfo(user, id, instance);
    _checkAccess(user, instance->getOwner(), ACCESS_INSTANCE_VARIABLES);
    int state = instance->getState();
    if (state == WKFlowState::Done || state == WKFlowState::Killed) {
        throw WKInstanceManagerException(8009, 3, __LINE__, __FILE__) << std::to_string(id);
    }
    return instance;
}

void WKInstanceManager::setVariables(const WKUser& user, long id, const std::string& list) {
    Ref<WKFlowInstance> instance = _instanceForVariables(user, id);
    std::string scope = instance->getName();
    logMessage(kSource, 9, "WKInstanceManager::setVariables(): scope=%s ", scope.c_str());
    add(scope, list, user);
}

void WKInstanceManager::removeVariables(const WKUser& user, long id, const std::string& list) {
    Ref<WKFlowInstance> instance = _instanceForVariables(user, id);
    std::string scope = instance->getName();
    logMessage(kSource, 9, "WKInstanceManager::removeVariables(): scope=%s ", scope.c_str());
    if (!remove(scope, list, user)) {
        throw WKVariableMgr::listRefused(50, list);
    }
}

void WKInstanceManager::setItemVariables(const WKUser& user, long id, const std::string& item,
                                         const std::string& list, bool submissionForm) {
    Ref<WKFlowInstance> instance = _instanceForVariables(user, id);
    std::string name = instance->getName();
    std::string scope = fieldOf(name, 0) + ":" + WKUser(fieldOf(name, 1)).getName() + ":" + item;
    if (submissionForm) {
        // A submission form names items that do not exist yet.
        logMessage(kSource, 7,
                   "WKInstanceManager::setItemVariables(): submission form scope=%s, varList=%s",
                   scope.c_str(), list.c_str());
        add(scope, list, user);
        return;
    }
    logMessage(kSource, 9, "setItemVariables(): scope=%s", scope.c_str());
    if (WKFlowArrayInstanceInfo* array = instance->findFlowArrayInfoByName(scope)) {
        logMessage(kSource, 9, "WKInstanceManager::setFlowarrayVariables(): scope=%s ",
                   scope.c_str());
        add(scope, list, user);
        Ref<WKFlowArrayInstance> elements = array->m_flowArrayInstance;
        if (elements != nullptr) {
            for (int64_t index = elements->getFirstIndex(); index <= elements->getLastIndex();
                 ++index) {
                std::string element = scope + "(" + std::to_string(index) + ")";
                logMessage(kSource, 9, "the flowarray scope: %s", element.c_str());
                add(element, list, user);
            }
        }
        return;
    }
    if (instance->findSubFlowInfoByName(scope) == nullptr) {
        refuse(50);
    }
    logMessage(kSource, 9, "WKInstanceManager::setSubflowVariables(): scope=%s ", scope.c_str());
    add(scope, list, user);
}

void WKInstanceManager::removeVariables(const WKUser& user, long id, const std::string& item,
                                        const std::string& list) {
    Ref<WKFlowInstance> instance = _instanceForVariables(user, id);
    std::string scope =
        fieldOf(instance->getName(), 0) + ":" + WKUser(instance->getOwner()).getName() + ":" + item;
    logMessage(kSource, 9, "WKInstanceManager::removeVariables(): scope=%s ", scope.c_str());
    if (WKFlowArrayInstanceInfo* array = instance->findFlowArrayInfoByName(scope)) {
        // The array's own scope may hold none of them: its elements still do.
        (void)remove(scope, list, user);
        Ref<WKFlowArrayInstance> elements = array->m_flowArrayInstance;
        if (elements != nullptr) {
            for (int64_t index = elements->getFirstIndex(); index <= elements->getLastIndex();
                 ++index) {
                if (!remove(scope + "(" + std::to_string(index) + ")", list, user)) {
                    throw WKVariableMgr::listRefused(50, list);
                }
            }
        }
        return;
    }
    if (instance->findSubFlowInfoByName(scope) == nullptr) {
        refuse(50);
    }
    if (!remove(scope, list, user)) {
        throw WKVariableMgr::listRefused(50, list);
    }
}

void WKInstanceManager::cleanupVariables_() {
    const char* label = "WKInstanceManager::cleanupVariables_()";
    logMessage(kSource, 8, "%s: Entered", label);
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    if (m_recovering) {
        std::vector<int> ids;
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->getAllInstanceIds(ids);
        std::set<std::string> keep;
        long lastGiven =
            WKFlowManager::exists() ? WKFlowManager::getTaskweaveManager()->getLastInstanceId() : 0;
        for (int id : ids) {
            std::string text = std::to_string(id);
            logMessage(kSource, 10, "%s: put instance ID <%s> to the keep set for compress", label,
                       text.c_str());
            keep.insert(text);
            lastGiven = std::max(lastGiven, static_cast<long>(id));
        }
        // Only the scope of an instance that was made and is gone goes: a
        // scope whose text names no instance, or an instance yet to be made,
        // is one a user set for its own sake.
        variables->compressLog([&](const std::string& id) {
            long given = givenIdOf(id);
            return given > 0 && given <= lastGiven && keep.count(id) == 0;
        });
    } else {
        variables->compressLog(&m_cleanupSet, false);
        m_cleanupSet.clear();
    }
    logMessage(kSource, 8, "%s: Finished", label);
}
