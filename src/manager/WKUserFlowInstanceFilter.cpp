/*
 * Selects flow instances by owner, for cached records and live instances alike: both match
 * overloads reduce their argument to an owner name and hand it to _match. That walks the names
 * given at construction in order, and the first one that settles the question ends the walk. A
 * plain name and "all" are tried before the group lookup, which needs WKAdminMgr.
 */
#include "manager/WKUserFlowInstanceFilter.h"

#include <list>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "instance/WKFlowInstance.h"
#include "security/WKAdminMgr.h"
#include "security/WKVYRUserGroupInfo.h"
#include "storage/WKCachedInstance.h"

WKUserFlowInstanceFilter::WKUserFlowInstanceFilter(const std::string& text, const WKUser& requester)
    : m_requester(requester) {
    if (text.find(',') == std::string::npos) {
        std::list<std::string> words;
        WKUtils::splitArguments(words, text);
        m_names.assign(words.begin(), words.end());
        return;
    }
    // Every piece between commas is a name, an empty one included; a single
    // trailing comma adds none.
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            m_names.emplace_back(text.substr(start));
            break;
        }
        m_names.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

bool WKUserFlowInstanceFilter::match(const WKCachedInstance& record) const {
    return _match(record.owner, true);
}

bool WKUserFlowInstanceFilter::match(const Ref<WKFlowInstance>& instance) const {
    return _match(instance->getOwner(), false);
}

bool WKUserFlowInstanceFilter::_match(const std::string& ownerName, bool cachedRecord) const {
    WKUser owner(ownerName);
    bool limitUserView = false;
    // The setting is read once per question and just for cached records, so "all" stays unlimited
    // for live instances.
    if (cachedRecord) {
        WKSettings::QN_LIMIT_USER_VIEW.read(limitUserView);
    }
    WKAdminMgr* admins = nullptr;
    try {
        admins = WKAdminMgr::getAdminMgr();
    } catch (const WKException&) {
        // Without the administrator manager only owners and "all" decide.
    }
    for (const std::string& name : m_names) {
        if (name == ownerName) {
            return true;
        }
        if (name == "all") {
            // The limit touches only requesters who administer some group. Their answer is final,
            // a refusal included: names after "all" are not tried.
            if (cachedRecord && limitUserView && admins != nullptr &&
                admins->isGroupAdminFor(m_requester)) {
                return admins->isGroupAdminFor(m_requester, owner);
            }
            return true;
        }
        if (admins == nullptr) {
            continue;
        }
        Ref<WKVYRUserGroupInfo> group = admins->getUserGroupInfo(name);
        if (group == nullptr) {
            continue;
        }
        // A requester who is neither a daemon or control administrator nor this group's
        // administrator gains nothing from the group name; the walk goes on with the next one.
        if (admins->isAdmin(m_requester) || admins->isCntrlAdmin(m_requester)) {
            if (group->isAdmin(owner) || group->isMember(owner)) {
                return true;
            }
        } else if (group->isAdmin(m_requester)) {
            if (group->isMember(owner) || owner == m_requester) {
                return true;
            }
        }
    }
    return false;
}
