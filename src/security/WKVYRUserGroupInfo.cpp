#include "security/WKVYRUserGroupInfo.h"

#include "common/WKUtils.h"
#include "common/WKXMLText.h"

using namespace xercesc;

namespace {
DOMElement* appendChild(DOMElement* parent, const char* name, const std::string* text = nullptr) {
    DOMDocument* document = parent->getOwnerDocument();
    DOMElement* child = document->createElement(WKXMLText(name).get());
    if (text != nullptr) {
        child->appendChild(document->createTextNode(WKXMLText(*text).get()));
    }
    parent->appendChild(child);
    return child;
}
}  // namespace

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

void WKVYRUserGroupInfo::writeXML(DOMElement* element) const {
    if (m_name.empty()) {
        return;
    }
    element->setAttribute(WKXMLText("name").get(), WKXMLText(WKUtils::escapeXML(m_name)).get());
    DOMElement* admins = appendChild(element, "admins");
    for (const WKUser& admin : m_admins) {
        appendChild(admins, "admin", &admin.getName());
    }
    DOMElement* members = appendChild(element, "members");
    for (const WKUser& member : m_members) {
        appendChild(members, "member", &member.getName());
    }
    if (!m_defaultOwner.empty()) {
        appendChild(element, "defaultOwner", &m_defaultOwner);
    }
}
