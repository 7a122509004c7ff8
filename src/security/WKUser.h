#pragma once

#include <climits>
#include <string>

class WKArchive;

// The identity of a person or account inside the daemon. Built from a name as
// a client or a definition gives it, possibly qualified by a domain in one of
// several spellings; identities compare by name only. A value: each object is
// used by one thread at a time or copied.
class WKUser {
  public:
    // The spellings of a domain qualifier.
    static constexpr const char* kDomainSeparator = "\\";
    static constexpr const char* kSpelledBackslash = "__BS__";
    // The local machine as domain, spelled out: "DT_BS_" then the user.
    static constexpr const char* kSpelledLocalDomain = "DT_BS_";
    // Stands for backslash-u in the calendar names the calendar store keeps.
    static constexpr const char* kSpelledBackslashU = "UE_BS_";

    // While one lives on a thread, that thread looks each account name up
    // once: for reading many stored records that name the same few users.
    // The answers are as fresh as the memo; keep it to one pass.
    class AccountLookupMemo final {
      public:
        AccountLookupMemo();
        ~AccountLookupMemo();
        AccountLookupMemo(const AccountLookupMemo&) = delete;
        AccountLookupMemo& operator=(const AccountLookupMemo&) = delete;

      private:
        // The outermost memo of the thread owns the answers.
        bool m_owner = false;
    };

    WKUser() = default;
    // Most callers want an identity to compare (false, false); those that act
    // as the account want the ids; strict refuses a domain-qualified name.
    explicit WKUser(const std::string& name, bool setIds = false, bool strict = false);
    virtual ~WKUser() = default;
    WKUser(const WKUser&) = default;
    WKUser& operator=(const WKUser&) = default;

    // Throws WKCommonException 37 for a qualified name when strict.
    void setName(const std::string& name, bool setIds, bool strict);
    // Splits a name into its user and domain, records the parts as parsed,
    // and gives the domain upper-cased ("." for the local host).
    void parseUserName(const std::string& input, std::string& user, std::string& domain);
    // Looks the name up in the password database.
    void setIDs();

    const std::string& getName() const { return m_name; }
    std::string getUserName() const { return m_name; }
    std::string toString() const { return m_name; }
    const std::string& getDomain() const { return m_domain; }
    const std::string& getUserPart() const { return m_userPart; }
    const std::string& getDomainPart() const { return m_domainPart; }
    int getUid() const { return m_uid; }
    int getGid() const { return m_gid; }
    bool isValid() const { return m_valid; }
    bool isGuest() const { return m_name == "guest"; }
    bool isAll() const { return m_name == "all"; }
    // A login of this host's domain that no account has, as looked up when
    // the ids were set: the special names (every user, the system, the
    // guest, a variable reference) and users of a foreign domain are no
    // logins of this host, so they are never such a name.
    bool namesNoAccount() const;

    // A name qualified by a domain other than the batch system's user domain:
    // never one of this host's accounts.
    bool isForeignDomain() const;
    // The same account: the same name, and a user of a foreign domain only
    // with the same domain. Roles and ownership are decided with this, so that
    // a caller from another domain never passes for a local user of his name.
    bool isSameAccount(const WKUser& other) const;

    bool operator==(const WKUser& other) const { return m_name == other.m_name; }
    bool operator!=(const WKUser& other) const { return m_name != other.m_name; }
    bool operator<(const WKUser& other) const { return m_name < other.m_name; }

    // Set once at start-up, before any request is served; read without a lock.
    static void initVyrUserDomain();
    static std::string getVyrUserDomain();
    static std::string getLocalHostName();
    static std::string getLocalHostShortName();

    friend WKArchive& operator<<(WKArchive& ar, const WKUser& user);
    friend WKArchive& operator>>(WKArchive& ar, WKUser& user);

  private:
    std::string m_name;
    std::string m_domain;
    std::string m_userPart;
    std::string m_domainPart;
    bool m_valid = false;
    int m_uid = INT_MAX;
    int m_gid = INT_MAX;
};

WKArchive& operator<<(WKArchive& ar, const WKUser& user);
WKArchive& operator>>(WKArchive& ar, WKUser& user);
