#pragma once

class WKSecurityDescriptor;
class WKUser;

// The one access question of every operation on a flow, an instance, a work
// item or a shared variable: may this caller make this request on an object
// with that protection? The caller's standing is assembled afresh from the
// administrator lists and the configuration switches on every check.
class WKSecurityManager {
  public:
    virtual ~WKSecurityManager() = default;

    // 0 when the request (a WKAccessRequest code) is allowed, 1 when refused.
    // Throws WKCommonException 2 when the administrator manager is missing.
    static int accessCheck(const WKSecurityDescriptor& descriptor, const WKUser& user, int code);
};
