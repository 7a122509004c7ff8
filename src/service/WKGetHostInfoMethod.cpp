#include "service/WKGetHostInfoMethod.h"

#include <list>
#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKInParams.h"

void WKGetHostInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    run<WKException>(out, "WKGetHostInfoMethod", 8, [&in, &out] {
        std::string name;
        in.getParam("hostName", name);
        Ref<WKVYRHostInfo> host(new WKVYRHostInfo());
        WKVYRCfgMgr::getVYRCfgMgr()->getHostInfo(name, *host);
        out.setItems("host", std::list<Ref<WKVYRHostInfo>>{host},
                     [](const Ref<WKVYRHostInfo>& record, xercesc::DOMElement* item) {
                         record->writeXML(item);
                         return true;
                     });
    });
}
