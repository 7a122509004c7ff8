#include "exception/WKMailer.h"

#include <syslog.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/Mutex.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"

namespace {
const char* const kSource = "WKMailer";
constexpr int kDefaultMailSize = 1000000;
// The controller's answer while it cannot compose mail texts yet.
constexpr int kNotAvailable = 2090;

Mutex g_lifeLock;
std::unique_ptr<WKMailer> g_mailer;
std::atomic<WKMailer*> g_current{nullptr};
}  // namespace

void WKMailer::init() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", "WKMailer::init");
    MutexGuard guard(g_lifeLock);
    if (g_mailer == nullptr) {
        g_mailer.reset(new WKMailer());
        g_current.store(g_mailer.get());
    }
    logMessage(kSource, LOG_DEBUG1, "%s: Finished...", "WKMailer::init");
}

WKMailer* WKMailer::getMailer() {
    WKMailer* mailer = g_current.load();
    if (mailer == nullptr) {
        throwSingletonMissing(kSource, "WKMailer::getMailer", __LINE__);
    }
    return mailer;
}

void WKMailer::recover() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", "WKMailer::recover");
    logMessage(kSource, LOG_DEBUG1, "%s: Exiting...", "WKMailer::recover");
}

void WKMailer::startup() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", "WKMailer::startup");
    logMessage(kSource, LOG_DEBUG1, "%s: Exiting...", "WKMailer::startup");
}

void WKMailer::cleanup() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entered...", "WKMailer::cleanup");
    MutexGuard guard(g_lifeLock);
    g_current.store(nullptr);
    g_mailer.reset();
    logMessage(kSource, LOG_DEBUG1, "%s: Finished...", "WKMailer::cleanup");
}

WKMailer::WKMailer() {
    static const char* const kFn = "WKMailer::WKMailer()";
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", kFn);
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    if (!cfg->getBool("QN_FLOW_STATE_MAIL", m_allowMail)) {
        m_allowMail = true;
        logMessage(kSource, LOG_DEBUG1,
                   "%s: Invalid or undefined QN_FLOW_STATE_MAIL, use default true", kFn);
    }
    logMessage(kSource, LOG_DEBUG, "%s: QN_FLOW_STATE_MAIL=%s", kFn,
               m_allowMail ? "true" : "false");
    if (!cfg->getInt("QN_MAIL_SIZE", m_mailSize) || m_mailSize < 1) {
        m_mailSize = kDefaultMailSize;
        logMessage(kSource, LOG_DEBUG1, "%s: Invalid or undefined QN_MAIL_SIZE, use default 1 MB",
                   kFn);
    }
    logMessage(kSource, LOG_DEBUG, "%s: QN_MAIL_SIZE=%d", kFn, m_mailSize);
    logMessage(kSource, LOG_DEBUG1, "%s: Finished...", kFn);
}

bool WKMailer::mailRequested(const Ref<WKFlowInstance>& instance) {
    Ref<WKFlow> flow = instance->getFlow();
    if (flow == nullptr) {
        return false;
    }
    switch (instance->getState()) {
        case WKFlowState::Running:
            return flow->mailOnStart();
        case WKFlowState::Done:
            return flow->mailOnDone();
        case WKFlowState::Exit:
        case WKFlowState::Killed:
            return flow->mailOnExit();
        default:
            return false;
    }
}

int WKMailer::sendMail(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKMailer::sendMail";
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", kFn);
    if (!m_allowMail) {
        logMessage(kSource, LOG_DEBUG1, "%s: Exiting... m_allowMail=false", kFn);
        return 0;
    }
    if (instance == nullptr) {
        WKI18NMsg msg(26179, LOG_WARNING);
        logMessage(kSource, LOG_WARNING, "%s: Line %d %s", kFn, __LINE__, msg.getText().c_str());
        return 0;
    }
    if (!instance->isMainFlow()) {
        logMessage(kSource, LOG_DEBUG2, "%s: Exiting... not main flow", kFn);
        return 0;
    }
    std::string text;
    bool wanted = false;
    try {
        wanted = instance->getMailContent(text, m_mailSize);
    } catch (const WKException& e) {
        if (e.getCode() != kNotAvailable) {
            e.log();
            return 0;
        }
        wanted = mailRequested(instance);
    }
    if (!wanted) {
        logMessage(kSource, LOG_DEBUG2, "%s: exited, mail not requested", kFn);
        return 1;
    }
    WKI18NMsg msg(26180, LOG_ERR);
    logMessage(kSource, LOG_ERR, "%s: %s", kFn, msg.getText().c_str());
    return 0;
}
