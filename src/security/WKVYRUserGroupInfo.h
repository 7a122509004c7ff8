#pragma once

#include <xercesc/dom/DOM.hpp>

#include <list>
#include <set>
#include <string>

#include "common/Referable.h"
#include "security/WKUser.h"

// One user group of the batch system: its name, the users who administer it,
// its members (the user "all" stands for every user) and its default owner.
// The batch system monitoring fills these records; the administrator manager
// keeps them and hands out independent copies.
class WKVYRUserGroupInfo : public Referable {
  public:
    WKVYRUserGroupInfo() = default;
    explicit WKVYRUserGroupInfo(const std::string& name) : m_name(name) {}
    // An independent copy with a count of its own.
    WKVYRUserGroupInfo(const WKVYRUserGroupInfo& other);
    WKVYRUserGroupInfo& operator=(const WKVYRUserGroupInfo&) = delete;
    virtual ~WKVYRUserGroupInfo() = default;

    const std::string& getName() const { return m_name; }
    const std::list<WKUser>& getAdmins() const { return m_admins; }
    const std::set<WKUser>& getMembers() const { return m_members; }
    const std::string& getDefaultOwner() const { return m_defaultOwner; }

    void setName(const std::string& name) { m_name = name; }
    void addAdmin(const WKUser& user) { m_admins.push_back(user); }
    void addMember(const WKUser& user) { m_members.insert(user); }
    void setDefaultOwner(const std::string& owner) { m_defaultOwner = owner; }

    // The user's name, or "all", is among the members.
    bool isMember(const WKUser& user) const;
    // The user's name is among the administrators.
    bool isAdmin(const WKUser& user) const;

    // The group into the element: its name as attribute "name", the children
    // "admins", "members" and, when there is one, "defaultOwner". A group
    // without a name writes nothing.
    void writeXML(xercesc::DOMElement* element) const;

  private:
    std::string m_name;
    std::list<WKUser> m_admins;
    std::set<WKUser> m_members;
    std::string m_defaultOwner;
};
