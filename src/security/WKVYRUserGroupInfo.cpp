#include "security/WKVYRUserGroupInfo.h"

#include <xercesc/dom/DOM.hpp>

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

WKVYRUserGroupInfo::WKVYRUserGroupInfo(const std::string& name, const std::string& admins,
                                       const std::string& members, const std::string& defaultOwner)
    : m_name(name) {
    setAdmins(admins);
    setMembers(members);
    setDefaultOwner(defaultOwner);
}

void WKVYRUserGroupInfo::setAdmins(const std::string& text) {
    if (text.empty()) {
        return;
    }
    std::list<std::string> names;
    WKUtils::split(names, text, " ");
    for (const std::string& name : names) {
        m_admins.push_back(WKUser(name, false, false));
    }
}

void WKVYRUserGroupInfo::setMembers(const std::string& text) {
    if (text.empty()) {
        return;
    }
    std::list<std::string> names;
    WKUtils::split(names, text, " ");
    for (const std::string& name : names) {
        m_members.insert(WKUser(name, false, false));
    }
}

void WKVYRUserGroupInfo::setDefaultOwner(const std::string& text) {
    if (!text.empty()) {
        m_defaultOwner = WKUser(text, false, false);
    }
}

std::string WKVYRUserGroupInfo::toString() const {
    std::string text = "GROUP_NAME: (" + m_name + ") DEFAULT_OWNER: (" + m_defaultOwner.getName() +
                       ") GROUP_MEMBERS: (";
    for (const WKUser& member : m_members) {
        text += member.getName() + " ";
    }
    text += ") GROUP_ADMINS: (";
    for (const WKUser& admin : m_admins) {
        text += admin.getName() + " ";
    }
    return text + ") ";
}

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
    element->setAttribute(WKXMLText("name").get(), WKXMLText(WKUtils::unescapeXML(m_name)).get());
    DOMElement* admins = appendChild(element, "admins");
    for (const WKUser& admin : m_admins) {
        appendChild(admins, "admin", &admin.getName());
    }
    DOMElement* members = appendChild(element, "members");
    for (const WKUser& member : m_members) {
        appendChild(members, "member", &member.getName());
    }
    if (!m_defaultOwner.getName().empty()) {
        appendChild(element, "defaultOwner", &m_defaultOwner.getName());
    }
}
