#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "exception/WKAddress.h"
#include "exception/WKNotificationAgentBase.h"
#include "exception/WKNotificationJournal.h"
#include "exception/WKNotificationThread.h"

// The agent of the method "email" and the daemon's only way of sending mail:
// alarms, flow-state mails and the requests of manual jobs all go into its one
// queue. Its sender thread puts the common header block in front of each
// mail and pipes it into the local mail program, which it runs directly with
// an argument vector, never through a shell: the recipients come from users.
// It does not wait for the mail program and does not look at its status.
// Every mail with an address is kept in the agent's journal as well
// (QN_WORK_DIR "/system/mails.journal") from the moment it is queued until
// the mail program has it: the mails a stop left in the queue go out once
// after the next start.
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
    // The same for a mail that tells news its producer marks as told: the
    // key names the news (the same key for the same news, across starts),
    // and marked runs once the mail is on disk, before it is queued. A start
    // that finds the news unmarked asks hasTaken first: a mail of the key
    // that the run before the start took and did not send goes out from
    // the journal, and must not be composed again.
    void notify(const Ref<WKAddress>& address, const std::string& text, const std::string& key,
                const std::function<void()>& marked);
    // Whether the run of the daemon before this start took a mail of the key
    // and did not send it (it goes out now).
    bool hasTaken(const std::string& key) const;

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
        // Its line in the agent's journal (0: not on disk).
        uint64_t journalNumber = 0;
    };

    WKEmailNotification();

    // On disk (an entry with an address), then marked, then queued.
    void queue(std::unique_ptr<WKMailEntry> entry, const std::string& key = std::string(),
               const std::function<void()>& marked = {});
    void enqueue(std::unique_ptr<WKMailEntry> entry);
    // Writes the journal line of an entry with an address.
    void keep(WKMailEntry& entry, const std::string& key);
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
    WKNotificationJournal m_journal;
    // The keys of the mails the journal held at the start; not changed after
    // the constructor.
    std::set<std::string> m_takenKeys;
    // Last: the thread ends before the queue, the journal and the settings go.
    WKNotificationThread m_thread;
};
