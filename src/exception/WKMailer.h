#pragma once

#include "common/Ref.h"

class WKFlowInstance;

// The mail about a top-level flow instance's start and end. The controller
// composes the text; the mailer decides whether mail is allowed at all and
// hands the text to the e-mail notification agent. This daemon has no e-mail
// agent yet: a mail the flow asks for cannot be sent, and says so.
class WKMailer final {
  public:
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKMailer* getMailer();
    static void recover();
    static void startup();
    static void cleanup();

    ~WKMailer() = default;
    WKMailer(const WKMailer&) = delete;
    WKMailer& operator=(const WKMailer&) = delete;

    // 1 when the mail went out or the flow asks for none at this moment, 0
    // when it cannot be sent (mail switched off by QN_FLOW_STATE_MAIL, no
    // instance, not a top-level instance, no e-mail agent).
    int sendMail(const Ref<WKFlowInstance>& instance);

  private:
    WKMailer();

    // Whether the flow's own mail options ask for a mail in the instance's
    // present state; the controller's text decides once it can compose it.
    static bool mailRequested(const Ref<WKFlowInstance>& instance);

    int m_mailSize = 1000000;
    bool m_allowMail = true;
};
