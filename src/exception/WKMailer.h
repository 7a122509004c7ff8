#pragma once

#include <functional>

#include "common/Ref.h"

class WKEmailNotification;
class WKFlowInstance;

// The mail about a main flow instance's start and end. The flow manager asks
// for it; the mailer decides whether mail is allowed at all, finds the
// recipients, lets the controller compose the text, keeps it within the size
// limit and hands it to the e-mail agent.
class WKMailer final {
  public:
    // Creates the mailer unless there is one; after the e-mail agent is
    // registered (WKCommonException 2 when it is not).
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKMailer* getMailer();
    static void recover();
    static void startup();
    static void cleanup();

    ~WKMailer() = default;
    WKMailer(const WKMailer&) = delete;
    WKMailer& operator=(const WKMailer&) = delete;

    // 1 when the mail was queued or the flow asks for none at this moment, 0
    // when it cannot be sent (mail switched off by QN_FLOW_STATE_MAIL, no
    // instance, not a main instance, no e-mail agent, no valid text).
    // forStart: the mail of the instance's start, none once it has ended.
    // beforeItLeaves runs once the mail is composed and in the mail
    // journal, just before it is queued (never when the answer is 0, nor
    // when no mail is asked for), and in place of a mail of the same run's
    // same news that the daemon took before its start and sends from its
    // journal.
    int sendMail(const Ref<WKFlowInstance>& instance, bool forStart = false,
                 const std::function<void()>& beforeItLeaves = {});

  private:
    WKMailer();

    int m_mailSize = 1000000;
    bool m_allowMail = true;
    // Not owned: the agent registry keeps it, and outlives the mailer.
    WKEmailNotification* m_emailAgent = nullptr;
};
