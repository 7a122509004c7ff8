#include "common/WKArmProxy.h"

#include <atomic>
#include <cstring>

#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKArmProxy";
const char* const kApplicationName = "Taskweave";
const char* const kTransactionName = "Tovo Taskweave";

Mutex g_creationLock;
std::atomic<WKArmProxy*> g_instance{nullptr};

void logFailure(int code, const char* call, int result) {
    WKCommonException failure(code, 3);
    if (call != nullptr) {
        failure << call;
    }
    failure << result;
    failure.log();
}

}  // namespace

WKArmProxy::WKArmProxy() {
    logMessage(kSource, 8, "%s: Entered.", "WKArmProxy::WKArmProxy()");
    bool enabled = false;
    if (WKSettings::QN_ARM_ENABLE.read(enabled)) {
        m_enabled = enabled;
    }
    WKI18NMsg msg(26271, 7);
    msg << (m_enabled ? "true" : "false");
    logMessage(kSource, 7, "%s", msg.getText().c_str());
    if (!m_enabled) {
        return;
    }
    m_identity.header.format = ARM_SUBBUFFER_TRAN_IDENTITY;
    m_identity.context_name_count = 2;
    m_identity.context_name_array = m_contextNames;
    m_subbuffers[0] = &m_identity.header;
    m_app.buffer.count = 1;
    m_app.buffer.subbuffer_array = m_subbuffers;
    m_app.enabled = 1;
    int rc = armInitialize(&m_app, kApplicationName, kTransactionName);
    if (rc != 0) {
        logFailure(41, nullptr, rc);
        return;
    }
    logMessage(kSource, 8, "%s: Finished.", "WKArmProxy::WKArmProxy()");
}

WKArmProxy::~WKArmProxy() {
    if (usable()) {
        int rc = armDestroy(&m_app);
        if (rc != 0) {
            logFailure(44, "armDestroy", rc);
        }
    }
}

WKArmProxy* WKArmProxy::getArmProxy() {
    WKArmProxy* proxy = g_instance.load();
    if (proxy == nullptr) {
        MutexGuard guard(g_creationLock);
        proxy = g_instance.load();
        if (proxy == nullptr) {
            proxy = new WKArmProxy();
            g_instance.store(proxy);
        }
    }
    return proxy;
}

void WKArmProxy::init() {
    (void)getArmProxy();
}

void WKArmProxy::cleanup() {
    MutexGuard guard(g_creationLock);
    delete g_instance.exchange(nullptr);
}

int WKArmProxy::armStartTransaction(const std::string& userName, const std::string& flowName,
                                    arm_tran_start_handle_t& handle, unsigned char* correlator) {
    const char* operation = "WKArmProxy::armStartTransaction";
    if (!usable()) {
        return -1;
    }
    logMessage(kSource, 8, "%s: Entered.", operation);
    const char* values[2] = {userName.c_str(), flowName.c_str()};
    arm_subbuffer_tran_context_t context{};
    context.header.format = ARM_SUBBUFFER_TRAN_CONTEXT;
    context.context_value_count = 2;
    context.context_value_array = values;
    arm_subbuffer_t* subbuffers[1] = {&context.header};
    armTranInfo tran{};
    tran.buffer.count = 1;
    tran.buffer.subbuffer_array = subbuffers;
    logMessage(kSource, 8, "%s: calling armStart...", operation);
    int rc = armStart(&m_app, &tran);
    if (rc != 0) {
        logFailure(42, nullptr, rc);
        // Whatever the library left there names no transaction.
        tran.tranHandle = 0;
        memset(tran.currentCorrelator.opaque, 0, sizeof tran.currentCorrelator.opaque);
    }
    handle = tran.tranHandle;
    if (correlator != nullptr) {
        memcpy(correlator, tran.currentCorrelator.opaque, sizeof tran.currentCorrelator.opaque);
    }
    logMessage(kSource, 8, "%s: Finished.", operation);
    return rc;
}

int WKArmProxy::armStopTransaction(arm_tran_start_handle_t handle, int status) {
    const char* operation = "WKArmProxy::armStopTransaction";
    if (!usable()) {
        return -1;
    }
    logMessage(kSource, 8, "%s: Entered. %d", operation, status);
    armTranInfo tran{};
    tran.tranHandle = handle;
    tran.started = 1;
    int rc = armStop(&tran, status);
    if (rc != 0) {
        logMessage(kSource, 7, "%s: Failed to stop arm transaction. Error code is %d", operation,
                   rc);
    }
    logMessage(kSource, 8, "%s: Finished.", operation);
    return rc;
}
