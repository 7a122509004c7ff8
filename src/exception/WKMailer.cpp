/*
 * Keeps one process-wide mailer, which turns a main flow instance's start or end into a mail for
 * the e-mail agent. The object is created and destroyed under a lock but handed out through an
 * atomic pointer, so senders never wait for that lock. sendMail goes through its refusals first,
 * then the journal check, the recipients, the text and its size. The handover comes last, so a
 * return before it has queued nothing.
 */
#include "exception/WKMailer.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "exception/WKEmailAddress.h"
#include "exception/WKEmailNotification.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKMailer";
constexpr int kDefaultMailSize = 1000000;

// Guards creation and destruction only. getMailer does not take it, so a pointer it gave must not
// be used once cleanup has begun.
Mutex g_lifeLock;
std::unique_ptr<WKMailer> g_mailer;
std::atomic<WKMailer*> g_current{nullptr};
}  // namespace

void WKMailer::init() {
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", "WKMailer::init");
    MutexGuard guard(g_lifeLock);
    // A repeated init keeps the mailer there is, with the settings it read when built. If the
    // constructor throws, both pointers stay null and a later init can try again.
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

// Nothing to restore: besides its settings and the agent pointer the mailer keeps nothing from one
// mail to the next.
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
    // Withdrawn before the object is destroyed, so that a getMailer from here on throws instead of
    // returning a dying mailer.
    g_current.store(nullptr);
    g_mailer.reset();
    logMessage(kSource, LOG_DEBUG1, "%s: Finished...", "WKMailer::cleanup");
}

WKMailer::WKMailer() {
    static const char* const kFn = "WKMailer::WKMailer()";
    logMessage(kSource, LOG_DEBUG1, "%s: Entering...", kFn);
    if (!WKSettings::QN_FLOW_STATE_MAIL.read(m_allowMail)) {
        m_allowMail = true;
        logMessage(kSource, LOG_DEBUG1,
                   "%s: Invalid or undefined QN_FLOW_STATE_MAIL, use default true", kFn);
    }
    logMessage(kSource, LOG_DEBUG, "%s: QN_FLOW_STATE_MAIL=%s", kFn,
               m_allowMail ? "true" : "false");
    // Null when no agent is registered under the name, and also when the registered one is of
    // another class; both end the construction below.
    m_emailAgent =
        dynamic_cast<WKEmailNotification*>(WKNotificationAgentBase::getNotificationAgent("email"));
    if (m_emailAgent == nullptr) {
        logMessage(kSource, LOG_DEBUG, "%s: Line %d NULL notification agent", kFn, __LINE__);
        throw WKCommonException(2, 3);
    }
    // Values below 1 are replaced too: sendMail casts the size to size_t, where a negative one
    // would turn into a huge limit and nothing would be cut.
    if (!WKSettings::QN_MAIL_SIZE.read(m_mailSize) || m_mailSize < 1) {
        m_mailSize = kDefaultMailSize;
        logMessage(kSource, LOG_DEBUG1, "%s: Invalid or undefined QN_MAIL_SIZE, use default 1 MB",
                   kFn);
    }
    logMessage(kSource, LOG_DEBUG, "%s: QN_MAIL_SIZE=%d", kFn, m_mailSize);
    logMessage(kSource, LOG_DEBUG1, "%s: Finished...", kFn);
}

int WKMailer::sendMail(const Ref<WKFlowInstance>& instance, bool forStart,
                       const std::function<void()>& beforeItLeaves) {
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
    if (m_emailAgent == nullptr) {
        WKI18NMsg msg(26180, LOG_ERR);
        logMessage(kSource, LOG_ERR, "%s: %s", kFn, msg.getText().c_str());
        return 0;
    }

    // The news of this run of the instance: a mail the daemon's run before
    // the start took of it, and had not sent, goes out from the mail
    // journal. Composed again it would go twice; the instance only lacks its
    // mark, which that run never stored.
    const std::string key = std::string(forStart ? "start " : "end ") +
                            std::to_string(instance->getId()) + " " +
                            std::to_string(instance->getRunBegan());
    // Start and end have separate keys, and the begin time separates the runs of one instance: id
    // 12 begun at 1700 gives "start 12 1700" and "end 12 1700". Asking before the substitution
    // also spares a second history entry for the same mail.
    if (m_emailAgent->hasTaken(key)) {
        logMessage(kSource, LOG_DEBUG1, "%s: Exiting... the mail of <%s> went out already", kFn,
                   key.c_str());
        if (beforeItLeaves) {
            beforeItLeaves();
        }
        return 1;
    }

    Ref<WKFlow> flow = instance->getFlow();
    const std::string destination = flow != nullptr ? flow->getMailDestination() : std::string();
    std::string recipients;
    std::list<std::string> missing;
    // The history entry is made only when all names resolved and the text really changed, so a
    // plain address leaves none. Otherwise the mail goes on with what the substitution left in
    // recipients.
    if (WKVariableMgr::getVariableMgr()->substituteVariables(
            instance->getName(), destination, recipients, missing, destination, false, false,
            false) == WKVariableMgr::kResolved &&
        recipients != destination) {
        WKFlowUtils::logHistory(*instance, "Replaced " + destination + " with " + recipients, "",
                                WKUser());
    }
    Ref<WKAddress> address(new WKEmailAddress(recipients));

    std::string text;
    try {
        // False means no mail is wanted now, which counts as success. A WKCommonException is
        // logged and answered with 0; other exceptions pass to the caller.
        if (!instance->getMailContent(text, m_mailSize, forStart)) {
            logMessage(kSource, LOG_DEBUG2, "%s: exited, mail not requested", kFn);
            return 1;
        }
    } catch (const WKCommonException& e) {
        e.log();
        return 0;
    }
    size_t subject = text.find("Subject: ");
    size_t subjectEnd = subject != std::string::npos ? text.find('\n', subject) : std::string::npos;
    // Something must follow the subject line. "Subject: Done" with its newline is 14 characters,
    // the newline at 13: 13 + 1 reaches the size, so the mail is refused.
    if (subjectEnd == std::string::npos || subjectEnd + 1 >= text.size()) {
        logMessage(kSource, LOG_DEBUG1, "%s: Exited... invalid mail", kFn);
        return 0;
    }
    // Done before the size test, so that the limit applies to the decoded text.
    WKEmailNotification::decodeOutsideSubject(text);
    if (text.size() > static_cast<size_t>(m_mailSize)) {
        // The subject line is never cut; the decoding left it as it was.
        size_t bodyStart = text.find('\n', text.find("Subject: ")) + 1;
        // With a limit of 10 and a body starting at 14 the cut falls at 14. Neither value exceeds
        // the present length, so resize never pads. The note is added after the cut and comes on
        // top of the limit.
        text.resize(std::max(static_cast<size_t>(m_mailSize), bodyStart));
        text += "\n\n<This mail is truncated due to size limit.>\n";
    }
    m_emailAgent->notify(address, text, key, beforeItLeaves);
    logMessage(kSource, LOG_DEBUG1, "%s: Finished...", kFn);
    return 1;
}
