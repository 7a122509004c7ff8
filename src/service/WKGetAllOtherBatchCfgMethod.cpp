#include "service/WKGetAllOtherBatchCfgMethod.h"

#include <list>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "execution/WKOtherBatchConf.h"

void WKGetAllOtherBatchCfgMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKOtherBatchCfgService", 8, "WKGetAllOtherBatchCfgMethod::invoke, entered");
    try {
        std::list<Ref<WKOtherBatchConf>> confs;
        WKOtherBatchConf::getAllConfs(confs);
        out.setItems("otherbatch_cfg", confs,
                     [](const Ref<WKOtherBatchConf>& conf, xercesc::DOMElement* item) {
                         if (conf->getName().empty()) {
                             return false;
                         }
                         conf->writeXML(item);
                         return true;
                     });
        out.setParam(WKOutParams::RETURN, 0);
    } catch (const WKException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage("WKOtherBatchCfgService", 8, "WKGetAllOtherBatchCfgMethod::invoke, finished");
}
