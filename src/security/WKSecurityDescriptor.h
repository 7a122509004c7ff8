#pragma once

#include "security/WKUser.h"

class WKArchive;

// The protection of a flow, calendar or instance: its owner, the user it acts
// as, and whether it is published. Lives inside the object it protects and is
// written and read with it; the published flag is restored by the holder.
class WKSecurityDescriptor {
  public:
    WKSecurityDescriptor() = default;
    WKSecurityDescriptor(const WKSecurityDescriptor&) = default;
    // Copies owner and user; the target's published flag stays as it was.
    WKSecurityDescriptor& operator=(const WKSecurityDescriptor& other);
    virtual ~WKSecurityDescriptor() = default;

    void setOwner(const WKUser& owner);
    const WKUser& getOwner() const;
    void setUser(const WKUser& user) { m_user = user; }
    const WKUser& getUser() const { return m_user; }
    void setPublished(bool published) { m_published = published; }
    bool isPublished() const { return m_published; }

    friend WKArchive& operator<<(WKArchive& ar, const WKSecurityDescriptor& descriptor);
    friend WKArchive& operator>>(WKArchive& ar, WKSecurityDescriptor& descriptor);

  private:
    WKUser m_owner;
    WKUser m_user;
    bool m_published = false;
};

WKArchive& operator<<(WKArchive& ar, const WKSecurityDescriptor& descriptor);
WKArchive& operator>>(WKArchive& ar, WKSecurityDescriptor& descriptor);
