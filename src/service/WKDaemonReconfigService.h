#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKDaemonReconfigAdminMethod.h"
#include "service/WKDaemonReconfigAlarmMethod.h"
#include "service/WKDaemonShutdownMethod.h"
#include "service/WKDaemonSnapshotMethod.h"
#include "service/WKDebugControl.h"
#include "service/WKGetVariableValuesMethod.h"
#include "service/WKRemoveVariableValuesMethod.h"
#include "service/WKSetVariableValuesMethod.h"

class WKUser;

// The administrators' control of the running daemon: stop it, take a snapshot,
// read the administrators or the alarms again, change the logging, and handle
// user variables. Unlike the services of flows and instances it decides access
// itself, on the caller the request frame authenticated.
class WKDaemonReconfigService final : public WKServiceBase {
  public:
    WKDaemonReconfigService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

    // The access rule of the control requests: an administrator (QN_ADMINS;
    // a control administrator alone is not enough), and with rootAccepted
    // also the user "root". A refusal logs "<className>::invoke, <name> is not
    // a qnadmin" and raises WKCommonException 7.
    static void checkCaller(const WKUser* caller, const char* className, bool rootAccepted);

  private:
    WKServiceDispatcher m_dispatcher;
    WKDaemonReconfigAdminMethod m_adminReconfig;
    WKDaemonReconfigAlarmMethod m_alarmReconfig;
    WKDaemonShutdownMethod m_shutdown;
    WKDebugControl m_debugReconfig;
    WKGetVariableValuesMethod m_getVariableValues;
    WKSetVariableValuesMethod m_setVariableValues;
    WKRemoveVariableValuesMethod m_removeVariableValues;
    WKDaemonSnapshotMethod m_snapshot;
};
