// The communication layer's answers to what the base asks of it (see
// base/commHooks.h). The library's link options name vyCommHooksTable_ as
// undefined, so that every program linking the layer links this file too,
// whether or not anything else of it is named first.
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/commHooks.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/addrOrder.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limRecords.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"

// Owned here: resetEnv frees it and applyEnv builds it anew, so a pointer into the list does not
// outlive either call.
vyIpMaskList_* uxtPreferredIPMaskList = nullptr;

namespace {

const char* gp(int index) {
    return genParams_[index].paramValue;
}

bool isSetNonEmpty(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// The name cache's settings from the merged table.
void configureNameCache() {
    // A local copy, because setup.confDir points into this string and it must live until
    // initNameService_ returns.
    std::string hostsDir = gp(GP_VYR_CONFDIR) != nullptr ? gp(GP_VYR_CONFDIR) : "";
    if (uxtEnabled) {
        const char* uxtDir = gp(GP_UXT_CONFDIR);
        std::string hosts = isSetNonEmpty(uxtDir) ? std::string(uxtDir) + "/hosts" : "";
        struct stat st {};
        // An unset directory, a path of 4096 characters or more and a missing file all end in the
        // fallback to VYR_CONFDIR.
        if (!hosts.empty() && hosts.size() < 4096 && stat(hosts.c_str(), &st) == 0) {
            hostsDir = uxtDir;
        } else {
            vy_syslog(LOG_NOTICE,
                      "initenv_: could not find a hosts file in UXT_CONFDIR, using VYR_CONFDIR.");
        }
    }
    const char* dnsCache = gp(GP_VYR_DNS_CACHE);
    NameServiceSetup setup{};
    setup.confDir = hostsDir.c_str();
    setup.posTtl = gp(GP_UXT_HOST_CACHE_PTTL);
    setup.negTtl = gp(GP_UXT_HOST_CACHE_NTTL);
    setup.cacheDisable = gp(GP_UXT_HOST_CACHE_DISABLE);
    setup.dhcpEnv = gp(GP_UXT_DHCP_ENV);
    setup.stripDomains = gp(GP_UXT_STRIP_DOMAIN);
    // Reads the preference that applyEnv sets just before calling this; with that order reversed,
    // the IPv6 choice would come from the previous settings.
    setup.preferIPv6 = getAddrFamilyPref_() ? gp(GP_UXT_DUALSTACK_PREFER_IPV6) : nullptr;
    setup.preferredMask = gp(GP_UXT_PREFERRED_IP_MASK);
    setup.logFunc = nameCacheLog_;
    setup.logClass = logclass;
    setup.shareDir = gp(GP_VYQ_SHAREDIR);
    setup.regHostCache = gp(GP_VYR_REG_HOSTCACHE);
    setup.regFloatHosts = gp(GP_VYR_REG_FLOAT_HOSTS);
    setup.confFromMaster = getConfFromLim_();
    setup.tmpDir = getTmpDir_();
    // The whole value must be "y" or "Y"; "yes" gives 0 here, unlike the IPv6 switch in applyEnv,
    // which looks at the first letter only.
    setup.dnsCache = dnsCache != nullptr && strcasecmp(dnsCache, "y") == 0 ? 1 : 0;
    (void)initNameService_(&setup);
    free(stripDomains_);
    stripDomains_ = copyStripDomains_();
}

int openChannels() {
    if (chanLibInit_() < 0) {
        return -1;
    }
    initNameCacheLock_();
    return 0;
}

void resetEnv() {
    freeIpMaskList_(uxtPreferredIPMaskList);
    uxtPreferredIPMaskList = nullptr;
}

// Starts by dropping the old mask list, so it can be run again on changed parameters. A mask list
// that does not parse stops it before the address family and the name cache are touched.
int applyEnv(int withNameCache) {
    resetEnv();
    if (parseIpMaskList_(gp(GP_UXT_PREFERRED_IP_MASK), &uxtPreferredIPMaskList) < 0) {
        vyerrno = 23;
        return -1;
    }
    const char* ipv6 = gp(GP_UXT_ENABLE_SUPPORT_IPV6);
    setAddrFamilyPref_(ipv6 != nullptr && (ipv6[0] == 'y' || ipv6[0] == 'Y') ? 1 : 0);
    if (withNameCache) {
        configureNameCache();
    }
    return 0;
}

int codeConfFile(XDR* xdrs, void* record, struct VYRHeader* hdr) {
    return xdr_vyrConfFile(xdrs, static_cast<vyrConfFile*>(record), hdr);
}

int fetchConfFile(const char* name, int useTcp, char** text, int* length) {
    vyrConfFile file{};
    snprintf(file.confFileName, sizeof file.confFileName, "%s", name);
    if (callLim_(19, &file, codeConfFile, &file, codeConfFile, nullptr, useTcp ? LIM_USE_TCP : 0,
                 nullptr) < 0) {
        return -1;
    }
    // Of the reply's memory only confFileBuf is handed on, and the caller owns it; the texts array
    // and its strings are of no use to the caller and are released here.
    for (int i = 0; i < file.numTexts; ++i) {
        free(file.texts[i]);
    }
    free(file.texts);
    *text = file.confFileBuf;
    *length = file.len;
    return 0;
}

// The entries are matched by position, so their order must follow the members of vyCommHooks_.
const vyCommHooks_ kHooks = {
    vy_getmyhostname2, ns_getHostNameByName_, ns_setLogClass_, openChannels,
    applyEnv,          fetchConfFile,         resetEnv,
};

}  // namespace

// C linkage keeps the symbol's name unmangled, which the link option that names it relies on.
extern "C" const vyCommHooks_* vyCommHooksTable_(void) {
    return &kHooks;
}
