#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <set>
#include <string>

#include "common/Referable.h"
#include "security/WKUser.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// One user group of the batch system: its name, the users who administer it,
// its members (the user "all" stands for every user) and its default owner.
// The batch system monitoring fills these records; the administrator manager
// keeps them and hands out independent copies.
class WKVYRUserGroupInfo : public Referable {
  public:
    WKVYRUserGroupInfo() = default;
    explicit WKVYRUserGroupInfo(const std::string& name) : m_name(name) {}
    // The group as the batch listing gives it: blank-separated administrator
    // and member names and the default owner's whole text (no id looked up).
    WKVYRUserGroupInfo(const std::string& name, const std::string& admins,
                       const std::string& members, const std::string& defaultOwner);
    // An independent copy with a count of its own.
    WKVYRUserGroupInfo(const WKVYRUserGroupInfo& other);
    WKVYRUserGroupInfo& operator=(const WKVYRUserGroupInfo&) = delete;
    virtual ~WKVYRUserGroupInfo() = default;

    const std::string& getName() const { return m_name; }
    const std::list<WKUser>& getAdmins() const { return m_admins; }
    const std::set<WKUser>& getMembers() const { return m_members; }
    const WKUser& getDefaultOwner() const { return m_defaultOwner; }

    void setName(const std::string& name) { m_name = name; }
    void addAdmin(const WKUser& user) { m_admins.push_back(user); }
    void addMember(const WKUser& user) { m_members.insert(user); }
    // Add the blank-separated names of the text; a name already among the
    // members is not added twice, administrators keep every name given.
    void setAdmins(const std::string& text);
    void setMembers(const std::string& text);
    // The whole text, blanks and all, names the owner; empty leaves it unset.
    void setDefaultOwner(const std::string& text);

    // The user's name, or "all", is among the members.
    bool isMember(const WKUser& user) const;
    // The user's name is among the administrators.
    bool isAdmin(const WKUser& user) const;

    // The group into the element: its name as attribute "name", the children
    // "admins", "members" and, when there is one, "defaultOwner". A group
    // without a name writes nothing.
    void writeXML(xercesc::DOMElement* element) const;
    // One line for the log: name, default owner, members, administrators.
    std::string toString() const;

  private:
    std::string m_name;
    std::list<WKUser> m_admins;
    std::set<WKUser> m_members;
    WKUser m_defaultOwner;
};
