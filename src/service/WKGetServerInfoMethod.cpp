#include "service/WKGetServerInfoMethod.h"

#include <map>
#include <string>

#include "batch/WKVYRClusterInfoMgr.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKGetServerInfoMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKServerInfoService", 9, "WKGetServerInfoMethod::invoke, entered");
    try {
        std::string cluster = WKVYRClusterInfoMgr::getClusterInfoMgr()->getClusterName();
        std::string host;
        std::string failover;
        std::string envdir;
        WKSettings::QN_HOST.read(host);
        WKSettings::QN_FAILOVER_HOST.read(failover);
        WKSettings::VYR_ENVDIR.read(envdir);
        std::map<std::string, std::string> attributes = {
            {"PrimaryHostName", host},       {"PrimaryHostType", ""},
            {"PrimaryHostStatus", ""},       {"PrimaryHostDescription", ""},
            {"SecondaryHostName", failover}, {"SecondaryHostType", ""},
            {"SecondaryHostStatus", ""},     {"SecondaryHostDescription", ""},
            {"ClusterName", cluster},        {"ExecutionAgentConfiguration", envdir},
        };
        out.setParam("hosts", "item", attributes);
        out.setParam(WKOutParams::RETURN, 0);
    } catch (const WKCommonException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage("WKServerInfoService", 9, "WKGetServerInfoMethod::invoke, finished");
}
