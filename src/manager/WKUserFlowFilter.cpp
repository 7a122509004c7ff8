/*
 * Decides whether a flow definition passes a list of user names. The constructor cuts the text
 * into names once; match then walks them in order and stops at the first that accepts the owner,
 * directly, through "all", or through a batch user group looked up in WKAdminMgr.
 */
#include "manager/WKUserFlowFilter.h"

#include "common/WKUtils.h"
#include "flow/WKFlow.h"
#include "security/WKAdminMgr.h"
#include "security/WKVYRUserGroupInfo.h"

WKUserFlowFilter::WKUserFlowFilter(const std::string& names, const WKUser& caller)
    : m_caller(caller) {
    std::list<std::string> pieces;
    if (names.find(',') == std::string::npos) {
        WKUtils::splitArguments(pieces, names);
    } else {
        // Pieces between commas as they stand; a comma at the end adds none.
        size_t start = 0;
        // For "a,,b," this yields "a", "" and "b": after the last comma start is 5, the size, and
        // the loop ends.
        while (start < names.size()) {
            const size_t comma = names.find(',', start);
            if (comma == std::string::npos) {
                pieces.push_back(names.substr(start));
                break;
            }
            pieces.push_back(names.substr(start, comma - start));
            start = comma + 1;
        }
    }
    m_names.assign(pieces.begin(), pieces.end());
}

bool WKUserFlowFilter::match(const Ref<WKFlow>& flow) {
    if (flow == nullptr) {
        return false;
    }
    const WKUser& owner = flow->getSecurityDescriptor().getOwner();
    for (const std::string& name : m_names) {
        if (owner.getName() == name || name == "all") {
            return true;
        }
        WKAdminMgr* admins = WKAdminMgr::getAdminMgr();
        Ref<WKVYRUserGroupInfo> group = admins->getUserGroupInfo(name);
        if (group == nullptr) {
            continue;
        }
        if (admins->isAdmin(m_caller) || admins->isCntrlAdmin(m_caller)) {
            if (group->isAdmin(owner) || group->isMember(owner)) {
                return true;
            }
        } else if (group->isAdmin(m_caller)) {
            // A group's administrator also gets his own definitions here, even when the group does
            // not list him as a member.
            if (group->isMember(owner) || owner.getName() == m_caller.getName()) {
                return true;
            }
        }
    }
    return false;
}
