#include "security/WKVYRUserGroupInfo.h"

WKVYRUserGroupInfo::WKVYRUserGroupInfo(const WKVYRUserGroupInfo& other)
    : Referable(),
      m_name(other.m_name),
      m_admins(other.m_admins),
      m_members(other.m_members),
      m_defaultOwner(other.m_defaultOwner) {}

bool WKVYRUserGroupInfo::isMember(const WKUser& user) const {
    return m_members.count(user) != 0 || m_members.count(WKUser("all")) != 0;
}

bool WKVYRUserGroupInfo::isAdmin(const WKUser& user) const {
    for (const WKUser& admin : m_admins) {
        if (admin == user) {
            return true;
        }
    }
    return false;
}
