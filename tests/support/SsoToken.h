#pragma once

#include <cstdio>
#include <string>

#include "common/WKCfgMgr.h"
#include "daemon/WKCrypto.h"

// A single-sign-on token as its issuer makes it: "STAMP:USER", the stamp in
// milliseconds, as channel text enciphered with the 16-character key, without
// the NUL that ends it on the wire; empty when it cannot be made. For the
// tests that link the daemon's library.
inline std::string ssoToken(const std::string& key, long long stampMillis,
                            const std::string& user) {
    std::string hex;
    for (unsigned char c : key) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    WKCfgMgr::getCfgMgr()->setParam("QN_CHANNEL_KEY", hex);
    std::string channel;
    const int rc = WKCrypto::marshalChannel(std::to_string(stampMillis) + ":" + user, channel);
    WKCfgMgr::getCfgMgr()->setParam("QN_CHANNEL_KEY", "");
    while (!channel.empty() && channel.back() == '\0') {
        channel.pop_back();
    }
    return rc == 0 ? channel : std::string();
}
