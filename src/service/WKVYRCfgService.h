#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetAppProfileInfoMethod.h"
#include "service/WKGetAppProfilesMethod.h"
#include "service/WKGetHostInfoMethod.h"
#include "service/WKGetHostsMethod.h"
#include "service/WKGetQueueInfoMethod.h"
#include "service/WKGetQueuesMethod.h"
#include "service/WKGetServiceClassInfoMethod.h"
#include "service/WKGetServiceClassesMethod.h"

// Lets a client read the batch system's configuration as the daemon sees it:
// hosts, queues, service classes and application profiles. Any caller may.
class WKVYRCfgService final : public WKServiceBase {
  public:
    WKVYRCfgService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetHostsMethod m_getHosts;
    WKGetHostInfoMethod m_getHostInfo;
    WKGetQueuesMethod m_getQueues;
    WKGetQueueInfoMethod m_getQueueInfo;
    WKGetServiceClassesMethod m_getServiceClasses;
    WKGetServiceClassInfoMethod m_getServiceClassInfo;
    WKGetAppProfilesMethod m_getAppProfiles;
    WKGetAppProfileInfoMethod m_getAppProfileInfo;
};
