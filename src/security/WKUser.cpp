#include "security/WKUser.h"

#include <pwd.h>

#include <cerrno>
#include <map>
#include <new>
#include <vector>

#include "batchlib/comm/hostName.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

// Written once by initVyrUserDomain during start-up, before the service threads
// exist, and only read afterwards.
std::string g_vyrUserDomain;
std::string g_localHostName;
std::string g_localHostShortName;

// The archive version from which a user carries its domain.
constexpr double kDomainVersion = 5.1;

bool isSpecialName(const std::string& name) {
    // Every user, the owner of system calendars, the guest account, and a
    // variable reference that is resolved later: none of them is a login.
    return name == "all" || name == "Sys" || name == "guest" ||
           name.find("#{") != std::string::npos;
}

}  // namespace

WKUser::WKUser(const std::string& name, bool setIds, bool strict) {
    setName(name, setIds, strict);
}

void WKUser::setName(const std::string& name, bool setIds, bool strict) {
    std::string text(name);
    WKUtils::trimWhitespace(text);
    if (isSpecialName(text)) {
        m_name = text;
        return;
    }
    parseUserName(text, m_name, m_domain);
    if (strict) {
        if (!m_domain.empty()) {
            throw WKCommonException(37, 3) << text;
        }
        m_name = text;
        if (setIds) {
            setIDs();
        }
        return;
    }
    if (!m_domain.empty() && m_domain != g_vyrUserDomain) {
        // A user of a foreign domain is never one of this host's accounts,
        // even where a local account of the same name exists; ids of an
        // earlier name must not survive into it either.
        m_valid = false;
        m_uid = INT_MAX;
        m_gid = INT_MAX;
        return;
    }
    if (setIds) {
        setIDs();
    }
}

bool WKUser::namesNoAccount() const {
    return !m_valid && !isSpecialName(m_name) && !isForeignDomain();
}

bool WKUser::isForeignDomain() const {
    return !m_domain.empty() && m_domain != g_vyrUserDomain;
}

bool WKUser::isSameAccount(const WKUser& other) const {
    if (m_name != other.m_name) {
        return false;
    }
    const bool foreign = isForeignDomain();
    if (foreign != other.isForeignDomain()) {
        return false;
    }
    return !foreign || m_domain == other.m_domain;
}

void WKUser::parseUserName(const std::string& input, std::string& user, std::string& domain) {
    const std::string separator(kDomainSeparator);
    const std::string localDomain(kSpelledLocalDomain);
    const std::string spelled(kSpelledBackslash);
    size_t at = input.find(separator);
    if (at != std::string::npos) {
        user = input.substr(at + separator.size());
        domain = input.substr(0, at);
    } else if ((at = input.find(localDomain)) != std::string::npos) {
        user = input.substr(at + localDomain.size());
        domain = ".";
    } else if ((at = input.find(spelled)) != std::string::npos) {
        user = input.substr(at + spelled.size());
        domain = input.substr(0, at);
    } else {
        user = input;
        domain.clear();
    }
    m_userPart = user;
    m_domainPart = domain;
    domain = WKUtils::toUpper(domain);
    if (!domain.empty() && domain == g_localHostShortName) {
        domain = ".";
    }
}

namespace {
struct AccountIds {
    bool found = false;
    int uid = INT_MAX;
    int gid = INT_MAX;
};
// The look-ups of the thread's memo, when it has one.
thread_local std::map<std::string, AccountIds>* t_accountMemo = nullptr;
}  // namespace

WKUser::AccountLookupMemo::AccountLookupMemo() {
    if (t_accountMemo == nullptr) {
        t_accountMemo = new std::map<std::string, AccountIds>();
        m_owner = true;
    }
}

WKUser::AccountLookupMemo::~AccountLookupMemo() {
    if (m_owner) {
        delete t_accountMemo;
        t_accountMemo = nullptr;
    }
}

void WKUser::setIDs() {
    if (t_accountMemo != nullptr) {
        auto known = t_accountMemo->find(m_name);
        if (known != t_accountMemo->end()) {
            m_valid = known->second.found;
            m_uid = known->second.uid;
            m_gid = known->second.gid;
            return;
        }
    }
    std::vector<char> buffer;
    struct passwd entry {};
    bool found = false;
    try {
        found = WKUtils::lookupPassword(m_name, entry, buffer);
    } catch (const std::bad_alloc&) {
        throw WKCommonException(1, 3);
    }
    if (found) {
        m_valid = true;
        m_uid = static_cast<int>(entry.pw_uid);
        m_gid = static_cast<int>(entry.pw_gid);
    } else {
        m_valid = false;
        m_uid = INT_MAX;
        m_gid = INT_MAX;
    }
    if (t_accountMemo != nullptr) {
        (*t_accountMemo)[m_name] = AccountIds{m_valid, m_uid, m_gid};
    }
}

void WKUser::initVyrUserDomain() {
    static const char* const kFn = "WKUser::initVyrUserDomain";
    std::string domain;
    if (!WKSettings::VYR_USER_DOMAIN.read(domain)) {
        domain.clear();
    }
    g_vyrUserDomain = WKUtils::toUpper(domain);
    WKI18NMsg msg(26026, 5);
    msg << g_vyrUserDomain;
    logMessage(__FILE__, 5, "%s: %s", kFn, msg.getText().c_str());

    const char* hostName = vy_getmyhostname2();
    if (hostName != nullptr && hostName[0] != '\0') {
        g_localHostName = hostName;
        g_localHostShortName =
            WKUtils::toUpper(g_localHostName.substr(0, g_localHostName.find('.')));
        logMessage(__FILE__, 7, "%s: hostname %s, short name %s", kFn, g_localHostName.c_str(),
                   g_localHostShortName.c_str());
    } else {
        logMessage(__FILE__, 7, "%s: Failed to get hostname. Set host name to UNKNOWN", kFn);
        g_localHostName = "UNKNOWN";
        g_localHostShortName = "UNKNOWN";
    }
}

std::string WKUser::getVyrUserDomain() {
    return g_vyrUserDomain;
}

std::string WKUser::getLocalHostName() {
    return g_localHostName;
}

std::string WKUser::getLocalHostShortName() {
    return g_localHostShortName;
}

WKArchive& operator<<(WKArchive& ar, const WKUser& user) {
    ar << "<WKUser>";
    // A special name ("all", "Sys", "guest", a variable reference) is kept
    // whole and never split, so its user part is empty: the name itself is
    // what must come back.
    ar << (user.m_userPart.empty() ? user.m_name : user.m_userPart);
    ar << user.m_domainPart;
    ar << "</WKUser>";
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKUser& user) {
    if (!ar.verifyNextString("<WKUser>")) {
        throw WKStorageException(6026, 3) << ar.getFileName();
    }
    ar >> user.m_userPart;
    if (ar.getVersion() >= kDomainVersion) {
        ar >> user.m_domainPart;
    } else {
        user.m_domainPart.clear();
    }
    user.m_name = user.m_userPart;
    // The domain as parsing gives it: upper case, "." for this host.
    user.m_domain = WKUtils::toUpper(user.m_domainPart);
    if (!user.m_domain.empty() && user.m_domain == g_localHostShortName) {
        user.m_domain = ".";
    }
    if (!ar.verifyNextString("</WKUser>")) {
        throw WKStorageException(6027, 3) << ar.getFileName();
    }
    // The same rule as for a name given afresh: a user of a foreign domain
    // must not become the local account of the same name after a restart.
    if (user.m_domain.empty() || user.m_domain == g_vyrUserDomain) {
        user.setIDs();
    } else {
        user.m_valid = false;
        user.m_uid = INT_MAX;
        user.m_gid = INT_MAX;
    }
    return ar;
}
