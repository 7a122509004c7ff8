// The owner helpers of WKUtils. They bring user names written with a domain or
// the special separators into the one form used for owners, which only a user
// object knows, so they live with the users.
#include <string>

#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKUtils";

std::string normalizedOwner(const std::string& owner) {
    return WKUser(owner, false, false).toString();
}

}  // namespace

bool WKUtils::replaceUserNameInFlowName(std::string& out, const std::string& fullName) {
    static const char* const kFn = "WKUtils::replaceUserNameInFlowName";
    logMessage(kSource, 7, "%s: oldFlowName=%s", kFn, fullName.c_str());
    WKStringTokenizer tokens(fullName, ":");
    std::string owner = tokens.nextToken();
    std::string flow = tokens.nextToken();
    std::string normalized = normalizedOwner(owner);
    if (normalized == owner) {
        out = fullName;
        return false;
    }
    out = normalized + ":" + flow;
    logMessage(kSource, 7, "%s: newFlowName=%s", kFn, out.c_str());
    return true;
}

void WKUtils::normalizeFlowOwner(std::string& fullName) {
    size_t colon = fullName.find(':');
    if (colon == std::string::npos) {
        return;
    }
    fullName = normalizedOwner(fullName.substr(0, colon)) + fullName.substr(colon);
}

std::string WKUtils::moveCalendarOwner(const std::string& definition) {
    size_t at = definition.find('@');
    if (at == std::string::npos) {
        return definition;
    }
    std::string head = definition.substr(0, at);
    size_t colon = head.find(':');
    if (colon == std::string::npos) {
        return definition;
    }
    return head.substr(0, colon) + "@" + normalizedOwner(definition.substr(at + 1)) +
           head.substr(colon);
}
