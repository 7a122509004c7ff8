#include "service/WKGetHostsMethod.h"

#include <list>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"

void WKGetHostsMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    run<WKCommonException>(out, "WKGetHostsMethod", 8, [&out] {
        std::list<Ref<WKVYRHostInfo>> hosts;
        WKVYRCfgMgr::getVYRCfgMgr()->getHostProperties(hosts);
        out.setItems("hosts", hosts, [](const Ref<WKVYRHostInfo>& host, xercesc::DOMElement* item) {
            if (host->getName().empty()) {
                return false;
            }
            host->writeXML(item);
            return true;
        });
    });
}
