#pragma once

#include <sys/types.h>

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "exception/WKAddress.h"
#include "exception/WKNotificationAgentBase.h"
#include "exception/WKNotificationThread.h"

// The agent of the method "email" and the daemon's only way of sending mail:
// alarms, flow-state mails and the requests of manual jobs all go into its one
// queue. Its sender thread puts the common header block in front of each
// mail and pipes it into the local mail program, which it runs directly with
// an argument vector, never through a shell: the recipients come from users.
// It does not wait for the mail program and does not look at its status.
class WKEmailNotification final : public WKNotificationAgentBase {
  public:
    // At most this many mail program runs are outstanding; the sender waits
    // before it starts another.
    static constexpr size_t kMaxMailProcesses = 20;
    // Seconds the sender sleeps when it has nothing it may send.
    static constexpr int kIdleSeconds = 10;

    // Creates the agent unless there is one. Throws WKCommonException 38
    // when there is no administrator, 1 when its thread cannot be set up.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKEmailNotification* getEmailAgent();

    ~WKEmailNotification() override;

    bool stop() override;
    int start() override;
    void recover() override {}
    // Any text that is not empty.
    bool acceptsAddress(const std::string& text) override;
    // Queues the mail of an alarm work item, writes its history record and
    // completes the item with its New, Done and End events.
    void notify(const Ref<WKJobInstance>& job) override;

    // A WKEmailAddress of the text, or an empty reference for a text not
    // accepted.
    Ref<WKAddress> createAddress(const std::string& text);
    // Queues a ready mail: the text begins with the mail's own header lines,
    // at least a "Subject: " line. The address must be a WKEmailAddress
    // (std::bad_cast otherwise, and nothing is queued).
    void notify(const Ref<WKAddress>& address, const std::string& text);

    const std::string& getMailProgram() const { return m_mailProgram; }
    const std::string& getSender() const { return m_sender; }

    // Replaces the "\u" escapes of the text outside its subject line, which
    // stays as it is.
    static void decodeOutsideSubject(std::string& text);

  private:
    // One queued mail.
    struct WKMailEntry {
        Ref<WKAddress> address;
        std::string text;
    };

    WKEmailNotification();

    void queue(std::unique_ptr<WKMailEntry> entry);
    // The sender thread's loop.
    void sendMail();
    void sendEntry(const WKMailEntry& entry);
    // Forgets the mail program runs that have ended; how many are left.
    size_t reapMailProcesses();
    // The address text's recipients that are safe as arguments of their own;
    // the others are logged and dropped.
    static std::vector<std::string> recipientsOf(const std::string& addressText);
    std::string headerBlock(const std::vector<std::string>& recipients) const;
    // Starts the mail program for the recipients: the write end of its input,
    // or -1 when it could not be started.
    int createSendMail(const std::string& addressText, const std::vector<std::string>& recipients);
    void closeSendMail(int fd);

    Ref<WKAddress> getAddressPtr(const Ref<WKJobInstance>& job);
    std::string getSubstitutedDescription(const Ref<WKJobInstance>& job) const;
    std::string buildAlarmText(const Ref<WKJobInstance>& job, const std::string& alarm,
                               const std::string& description) const;

    Mutex m_lock;
    std::deque<std::unique_ptr<WKMailEntry>> m_queue;
    // Touched by the sender thread only.
    std::list<pid_t> m_mailProcesses;
    std::string m_mailProgram = "vymail";
    std::string m_sender;
    std::string m_mailHost;
    // Last: the thread ends before the queue and the settings go.
    WKNotificationThread m_thread;
};
