#include "CacheTestSupport.h"

#include "common/WKCfgMgr.h"
#include "security/WKUser.h"

namespace cachetest {

CacheTest::CacheTest() {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
}

WKCachedInstance record(long id, const std::string& flow, int state, time_t start, time_t finish,
                        const std::string& owner) {
    WKCachedInstance r;
    r.id = id;
    r.flowName = owner + ":" + flow;
    r.instanceName = std::to_string(id) + ":" + r.flowName;
    r.descriptor.setOwner(WKUser(owner));
    r.state = state;
    r.statusCode = state == 3 ? 1 : 0;
    r.startTime = WKDateTime(start);
    r.finishTime = WKDateTime(finish);
    r.owner = owner;
    r.triggerUser = WKUser(owner);
    r.description = "run " + std::to_string(id);
    return r;
}

}  // namespace cachetest
