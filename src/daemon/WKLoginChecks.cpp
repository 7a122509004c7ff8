#include "daemon/WKLoginChecks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"
#include "security/WKEauthCredentials.h"
#include "security/WKEauthManager.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKTaskweaveDaemon";
const char* const kHNXTag = "hnx_login_request";

// The issuer of the tokens enciphers with the same 16 characters.
constexpr size_t kSSOKeyLength = 16;
// A key file is read no further than its first line needs.
constexpr size_t kKeyFileBytes = 256;

void logRefusal(int number, const char* operation, const WKUser& user) {
    WKI18NMsg msg(number, 3);
    msg << user.getName();
    logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
}

// A stamp more than the time-out away from the daemon's time, in either
// direction: a credential stamped ahead would otherwise stay good for as long
// as its issuer's clock ran ahead, and could be replayed all that time.
bool outsideWindow(long now, long stampSeconds, int timeout) {
    return now - stampSeconds > timeout || stampSeconds - now > timeout;
}

// Reads a stamp in milliseconds and logs it beside the daemon's time; true
// when it lies outside the window.
bool stampOutsideWindow(const char* operation, const char* issuer, const std::string& stamp,
                        int timeout) {
    const long stampMillis = static_cast<long>(atoll(stamp.c_str()));
    const long stampSeconds = stampMillis / 1000;
    const long now = static_cast<long>(time(nullptr));
    logMessage(kSource, 8, "%s: ZQW time stamp: %ld", operation, now);
    logMessage(kSource, 8, "%s: %s time stamp (ms): %ld", operation, issuer, stampMillis);
    logMessage(kSource, 8, "%s: %s time stamp: %ld", operation, issuer, stampSeconds);
    return outsideWindow(now, stampSeconds, timeout);
}

bool wellFormedKey(const std::string& key) {
    bool printable = key.size() == kSSOKeyLength;
    for (unsigned char c : key) {
        printable = printable && c >= 0x20 && c < 0x7f;
    }
    return printable;
}

// The first line of the key file. The key is a password for every account at
// once: a file another account could read or replace holds no secret, and is
// not taken.
bool keyFromFile(const std::string& path, std::string& key) {
    static const char* const kFn = "WKCheckSSOLogin";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        logMessage(kSource, 3, "%s: QN_SSO_LOGIN_KEY_FILE %s cannot be read: %m", kFn,
                   path.c_str());
        return false;
    }
    struct stat st {};
    char bytes[kKeyFileBytes];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 &&
        (st.st_uid == geteuid() || st.st_uid == 0)) {
        n = read(fd, bytes, sizeof bytes);
    } else {
        logMessage(kSource, 3,
                   "%s: QN_SSO_LOGIN_KEY_FILE %s is not a file of the daemon's account that "
                   "only its owner reads: no single-sign-on key",
                   kFn, path.c_str());
    }
    close(fd);
    if (n < 0) {
        return false;
    }
    key.assign(bytes, static_cast<size_t>(n));
    key.erase(std::min(key.find('\n'), key.size()));
    if (!key.empty() && key.back() == '\r') {
        key.pop_back();
    }
    return true;
}

// The key the operator gave: QN_SSO_LOGIN_KEY, else the first line of the
// file QN_SSO_LOGIN_KEY_FILE names. There is no key of the program's own: one
// that every copy shares lets whoever has read the source sign on as anyone.
bool ssoKey(std::string& key) {
    static const char* const kFn = "WKCheckSSOLogin";
    std::string path;
    std::string where = "QN_SSO_LOGIN_KEY";
    if (WKSettings::QN_SSO_LOGIN_KEY.read(key) && !key.empty()) {
        // The setting wins over the file.
    } else if (WKSettings::QN_SSO_LOGIN_KEY_FILE.read(path) && !path.empty()) {
        if (!keyFromFile(path, key)) {
            return false;
        }
        where = path;
    } else {
        logMessage(kSource, 3,
                   "%s: no single-sign-on key is set (QN_SSO_LOGIN_KEY or "
                   "QN_SSO_LOGIN_KEY_FILE): single-sign-on logins are refused",
                   kFn);
        return false;
    }
    if (!wellFormedKey(key)) {
        logMessage(kSource, 3,
                   "%s: the single-sign-on key of %s is not 16 printable characters: "
                   "single-sign-on logins are refused",
                   kFn, where.c_str());
        return false;
    }
    return true;
}

// An IPv4 address, also when it arrives mapped into IPv6; false for others.
bool ipv4Of(const struct sockaddr_storage& peer, struct in_addr& out) {
    if (peer.ss_family == AF_INET) {
        out = reinterpret_cast<const struct sockaddr_in*>(&peer)->sin_addr;
        return true;
    }
    if (peer.ss_family == AF_INET6) {
        const struct in6_addr& a6 = reinterpret_cast<const struct sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            memcpy(&out, &a6.s6_addr[12], sizeof out);
            return true;
        }
    }
    return false;
}

bool sameAddress(const struct sockaddr_storage& peer, const std::string& text) {
    struct in_addr peer4 {};
    struct in_addr listed4 {};
    if (inet_pton(AF_INET, text.c_str(), &listed4) == 1) {
        return ipv4Of(peer, peer4) && peer4.s_addr == listed4.s_addr;
    }
    struct in6_addr listed6 {};
    if (inet_pton(AF_INET6, text.c_str(), &listed6) == 1 && peer.ss_family == AF_INET6) {
        const struct in6_addr& a6 = reinterpret_cast<const struct sockaddr_in6*>(&peer)->sin6_addr;
        return memcmp(&a6, &listed6, sizeof listed6) == 0;
    }
    return false;
}

}  // namespace

bool WKIsLoopbackPeer(const struct sockaddr_storage& peer) {
    struct in_addr v4 {};
    if (ipv4Of(peer, v4)) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        return IN6_IS_ADDR_LOOPBACK(
            &reinterpret_cast<const struct sockaddr_in6*>(&peer)->sin6_addr);
    }
    return false;
}

std::string WKPeerAddressText(const struct sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "";
    struct in_addr v4 {};
    if (ipv4Of(peer, v4)) {
        inet_ntop(AF_INET, &v4, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const struct sockaddr_in6*>(&peer)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

bool WKIsPortalPeer(const struct sockaddr_storage& peer) {
    // Every local account reaches the daemon from the loopback interface: a
    // login vouched for from there would be anyone's word.
    if (WKIsLoopbackPeer(peer)) {
        return false;
    }
    std::string hosts;
    if (!WKSettings::QN_HNX_LOGIN_HOSTS.read(hosts)) {
        return false;
    }
    std::list<std::string> addresses;
    WKUtils::split(addresses, hosts, ", \t");
    for (const std::string& address : addresses) {
        if (sameAddress(peer, address)) {
            return true;
        }
    }
    return false;
}

bool WKCheckHNXLogin(const WKUser& user, const WKEauthCredentials& credentials) {
    static const char* const kFn = "WKCheckHNXLogin";
    logMessage(kSource, 8, "%s: invoked, user [%s]", kFn, user.getName().c_str());
    const int timeout = WKSettings::QN_HNX_LOGIN_TIMEOUT.value();
    const std::string text(credentials.getData().c_str());
    const size_t first = text.find(':');
    if (first == std::string::npos) {
        return false;
    }
    const size_t last = text.rfind(':');
    const std::string stamp = text.substr(0, first);
    const std::string name =
        first == last ? text.substr(first + 1) : text.substr(first + 1, last - first - 1);
    const std::string tag = text.substr(last + 1);

    if (stampOutsideWindow(kFn, "HNX", stamp, timeout)) {
        logRefusal(26391, kFn, user);
        return false;
    }
    if (name != WKEauthManager::qualifiedUserName(user)) {
        logRefusal(26392, kFn, user);
        return false;
    }
    if (tag != kHNXTag) {
        logRefusal(26393, kFn, user);
        return false;
    }
    logMessage(kSource, 8, "%s: Authentication from hnx sso login successful, user [%s]", kFn,
               user.getName().c_str());
    return true;
}

bool WKCheckSSOLogin(const WKUser& user, const WKEauthCredentials& credentials, bool strict) {
    static const char* const kFn = "WKCheckSSOLogin";
    logMessage(kSource, 8, "%s: invoked, user [%s]", kFn, user.getName().c_str());
    const int timeout = WKSettings::QN_SSO_LOGIN_TIMEOUT.value();
    const std::string token(credentials.getData().c_str());
    // A token is good for anyone who holds it: only its size is logged.
    logMessage(kSource, 8, "%s: Encrypted data: <%d bytes>", kFn, static_cast<int>(token.size()));
    std::string key;
    if (!ssoKey(key)) {
        return false;
    }
    std::string plain;
    if (WKCrypto::unmarshallChannel(reinterpret_cast<const unsigned char*>(key.data()),
                                    static_cast<int>(kSSOKeyLength), token, plain) != 0) {
        logMessage(kSource, 8, "%s: Encrypted credentials could not be decrypted successfully.",
                   kFn);
        return false;
    }
    logMessage(kSource, 8, "%s: Decrypted data: <%d bytes>", kFn, static_cast<int>(plain.size()));
    const size_t colon = plain.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string stamp = plain.substr(0, colon);
    const std::string name = plain.substr(colon + 1);
    logMessage(kSource, 8, "%s: Extracted Time: [%s], Username: [%s].", kFn, stamp.c_str(),
               name.c_str());
    const WKUser tokenUser(name, false, strict);

    if (stampOutsideWindow(kFn, "CLIENT", stamp, timeout)) {
        logRefusal(26391, kFn, user);
        return false;
    }
    // A token for a user of another domain does not vouch for the local user
    // of that name, nor the other way round.
    if (!tokenUser.isSameAccount(user)) {
        logRefusal(26392, kFn, user);
        return false;
    }
    logMessage(kSource, 8, "%s: Authentication from hnx sso login successful, user [%s]", kFn,
               user.getName().c_str());
    return true;
}
