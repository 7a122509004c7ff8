// Preparing a definition read from a client's document for storage and
// runs: who owns it, whether the caller may submit it, its canonical name and
// the checks and stamps it needs before it is shared.
#include <ctime>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "security/WKAdminMgr.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"

namespace {

const char* const kPrepare = "WKFlow::prepare";
// The request code of submitting: having the jobs run under the owner's account.
constexpr int kSubmitRequest = 6;

[[noreturn]] void throwLogged(WKEngineException e) {
    e.log();
    throw e;
}

std::string configured(const WKSetting& setting) {
    std::string value;
    if (!setting.readText(value)) {
        value.clear();
    }
    return value;
}

// Whether a name is one element of a job array, "NAME[N]" or "NAME(N)": its
// index N.
bool namesOneElement(const std::string& name, std::string& index) {
    if (name.size() < 4 || (name.back() != ']' && name.back() != ')')) {
        return false;
    }
    const size_t open = name.find_last_of(name.back() == ']' ? '[' : '(');
    if (open == std::string::npos || open == 0 || open + 2 > name.size() - 1) {
        return false;
    }
    index = name.substr(open + 1, name.size() - open - 2);
    return index.find_first_not_of("0123456789") == std::string::npos;
}

// The owner a full flow name names: the part before its first ":".
std::string ownerPartOf(const std::string& fullName) {
    return fullName.substr(0, fullName.find(':'));
}

}  // namespace

void WKFlow::prepare(WKUser* caller, bool draft) {
    WKDefinitionRevision::Change change;
    if (draft) {
        setDraft(true);
    }
    // Before anything is looked up by the name or its owner part.
    checkNameParts();
    const std::string owner = getAttribute("Owner");
    if (owner.empty()) {
        setOwner(*caller);
    } else if (owner.find('#') != std::string::npos) {
        WKI18NMsg msg(26217, 3);
        msg << owner;
        logMessage(__FILE__, 3, "%s: %s", kPrepare, msg.getText().c_str());
        throw WKEngineException(2070, 3);
    } else {
        setOwner(WKUser(owner, true, false));
    }
    setUser(*caller);
    if (WKSecurityManager::accessCheck(m_securityDescriptor, *caller, kSubmitRequest) != 0) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Access denied for %s.", kPrepare,
                   caller->toString().c_str());
        throw WKEngineException(2071, 3) << m_name << ownerPartOf(m_name) << getOwner().getName();
    }
    std::string canonical;
    if (WKUtils::replaceUserNameInFlowName(canonical, m_name)) {
        resetName(canonical);
    }
    // The owner part of the name is where the flow is listed, triggered from
    // and found by the conditions of other flows: a name in another owner's
    // part is taken only from one who may act for that owner, or any caller
    // could pass a flow of his own off as someone else's.
    const WKUser named(ownerPartOf(m_name), true, false);
    if (!named.isSameAccount(getOwner())) {
        WKSecurityDescriptor namedFor;
        namedFor.setOwner(named);
        namedFor.setUser(*caller);
        if (WKSecurityManager::accessCheck(namedFor, *caller, kSubmitRequest) != 0) {
            logMessage(__FILE__, LOG_DEBUG1,
                       "%s: Access denied for %s: the name %s is not of the owner %s.", kPrepare,
                       caller->toString().c_str(), m_name.c_str(), getOwner().getName().c_str());
            throw WKEngineException(2071, 3) << m_name << named.getName() << getOwner().getName();
        }
    }
    // A flow belongs to an account of this host: one stored for a name no
    // account has would be listed, triggered and mailed for no one, and
    // would pass to whoever is later given that name. The owner the caller
    // gives is looked up as the name's is; a caller who owns the flow
    // himself is an account already.
    if (named.namesNoAccount()) {
        throw WKEngineException(26645, 3) << m_name << named.getName();
    }
    if (!owner.empty() && getOwner().namesNoAccount()) {
        throw WKEngineException(26645, 3) << m_name << getOwner().getName();
    }
    applyServerTimeZone();
    validateJobArrayElementDependency();
    if (!draft) {
        checkTriggeringEventsExpiry();
        logMessage(__FILE__, LOG_DEBUG2, "%s: - flow triggering events are validated", kPrepare);
    }
    if (!WKAdminMgr::getAdminMgr()->isLocalJobEnabled() && hasLocalJob()) {
        WKI18NMsg msg(26358, 3);
        msg << configured(WKSettings::QN_HOST) << configured(WKSettings::QN_PORT);
        logMessage(__FILE__, 3, "%s: %s", kPrepare, msg.getText().c_str());
        throw msg;
    }
    setState(0);
    propagateEnvVars();
    propagateWorkingDir();
    propagateOutputFileAttributes();
    verify();
    normalizeProxyEvents();
    const int64_t now = static_cast<int64_t>(time(nullptr));
    setSubmissionTime(now);
    if (!draft) {
        setEffective(true);
        setReleaseTime(now);
        (void)checkDynamicFlows(true);
    }
}

void WKFlow::validateJobArrayElementDependency() {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::validateJobArrayElementDependency()";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered...", kFn);
    std::list<std::pair<std::string, std::string>> pairs;
    getAllJobArrayElementDependencyPair(pairs);
    for (const auto& [depended, dependent] : pairs) {
        Ref<WKJob> array;
        std::string indexList;
        WKEventsDefListType events;
        getJobArray(depended, array, indexList, events);
        // Elements exist only for a job array of this definition: anything
        // else has no index list to match. One element ("part[3]") is a name
        // an author tries first: the refusal says what such a condition
        // names instead.
        if (array == nullptr) {
            std::string index;
            if (namesOneElement(depended, index)) {
                throwLogged(WKEngineException(10017, 3) << depended << index);
            }
            throwLogged(WKEngineException(2066, 3) << depended);
        }
        std::list<DependedItemValueType> dependants;
        if (!getDependedItems(depended, dependants)) {
            continue;
        }
        auto sameSize = [&](const std::string& arrayName) {
            Ref<WKJob> other;
            std::string otherList;
            WKEventsDefListType otherEvents;
            getJobArray(arrayName, other, otherList, otherEvents);
            if (!WKUtils::sameArrayShape(indexList, otherList)) {
                throwLogged(WKEngineException(2068, 3) << depended << arrayName);
            }
        };
        for (const DependedItemValueType& entry : dependants) {
            if (entry.first != dependent) {
                continue;
            }
            if (entry.second == kJobArrayLabel) {
                sameSize(dependent);
            } else if (entry.second == kJobLabel) {
                Ref<WKJob> link;
                WKEventsDefListType linkEvents;
                getJob(dependent, link, linkEvents);
                if (link == nullptr || !WKKinds::has(link->getExecutionType(), WKKinds::kLinkJob) ||
                    !WKEventsDefListType::needsAll(linkEvents.m_CombineType)) {
                    throwLogged(WKEngineException(2066, 3) << depended);
                }
                std::list<DependedItemValueType> linked;
                getDependedItems(link->getName(), linked);
                for (const DependedItemValueType& behind : linked) {
                    if (behind.second != kJobArrayLabel) {
                        throwLogged(WKEngineException(2067, 3) << depended);
                    }
                    sameSize(behind.first);
                }
            }
        }
    }
    for (const auto& entry : m_mSubFlowEvents) {
        Ref<WKFlow> child;
        WKEventsDefListType events;
        getSubFlow(entry.first, child, events);
        child->validateJobArrayElementDependency();
    }
    for (const auto& entry : m_mFlowArrayEvents) {
        Ref<WKFlow> child;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        getFlowArray(entry.first, child, first, last, events);
        child->validateJobArrayElementDependency();
    }
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished...", kFn);
}
