#include "exception/WKEmailNotification.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <typeinfo>

#include "common/WKChildStart.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"
#include "exception/WKAlarmManager.h"
#include "exception/WKEmailAddress.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

extern char** environ;

namespace {

const char* const kSource = "WKEmailNotification";
const char* const kSendFn = "WKEmailNotification::sendMail";
const char* const kCreateFn = "WKEmailNotification::createSendMail";

std::atomic<WKEmailNotification*> g_agent{nullptr};
Mutex g_lifeLock;

// Characters a shell or the mail program's option parser would read as more
// than part of an address. The program is not run through a shell, but an
// address is user data and none of these belongs in one that we pass on.
bool isSafeAddressWord(const std::string& word) {
    if (word.empty() || word[0] == '-') {
        return false;
    }
    for (unsigned char c : word) {
        if (c < 0x20 || c == 0x7f || strchr("`$&|;<>()\\'\"*?[]{}", c) != nullptr) {
            return false;
        }
    }
    return true;
}

void logSyscallFailure(int line, const char* call) {
    int saved = errno;
    WKI18NMsg msg(26015, 3);
    msg << line << call;
    std::string text = msg.getText();
    errno = saved;
    logMessage(kSource, 3, "%s: %s: %m", kCreateFn, text.c_str());
}

// The text for a log line, with control characters shown as "?".
std::string printable(const std::string& text) {
    std::string shown(text);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return shown;
}

bool hasOwnerBits(const std::string& path, mode_t bits) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & bits) == bits;
}

// Writes the whole text; false (errno set) when the mail program took less.
// The sender thread blocks SIGPIPE, so a mail program that quit early gives
// EPIPE here, and the pending signal is taken back so it never fires later.
bool writeAll(int fd, const std::string& text) {
    if (WKUtils::b_write_fix(fd, text.data(), static_cast<int>(text.size())) >= 0) {
        return true;
    }
    if (errno == EPIPE) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        struct timespec none {};
        (void)sigtimedwait(&pipe, nullptr, &none);
        errno = EPIPE;
    }
    return false;
}

// The daemon's environment for the mail program, with the mail host as
// VYQ_MAILSERVER when one is set; the daemon's own environment is left alone.
std::vector<std::string> childEnvironment(const std::string& mailHost) {
    static const char kKey[] = "VYQ_MAILSERVER=";
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (strncmp(*e, kKey, sizeof kKey - 1) != 0) {
            entries.emplace_back(*e);
        }
    }
    if (!mailHost.empty()) {
        entries.push_back(kKey + mailHost);
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void WKEmailNotification::init() {
    MutexGuard guard(g_lifeLock);
    if (g_agent.load() == nullptr) {
        g_agent.store(new WKEmailNotification());
    }
}

WKEmailNotification* WKEmailNotification::getEmailAgent() {
    WKEmailNotification* agent = g_agent.load();
    if (agent == nullptr) {
        throwSingletonMissing(kSource, "WKEmailNotification::getEmailAgent", __LINE__);
    }
    return agent;
}

WKEmailNotification::WKEmailNotification()
    : m_journal(kSource, "mails.journal"), m_thread("WKEmailNotification()") {
    static const char* const kFn = "WKEmailNotification::WKEmailNotification";
    bool configured = WKSettings::QN_MAILPROG.read(m_mailProgram);
    if (configured) {
        logMessage(kSource, 8, "%s: Get the QN_MAILPROG in the qn.conf file: %s", kFn,
                   m_mailProgram.c_str());
    }
    if (WKSettings::QN_MAILHOST.read(m_mailHost)) {
        logMessage(kSource, 8, "%s: Get the QN_MAILHOST in the qn.conf file: %s", kFn,
                   m_mailHost.c_str());
    }
    if (!configured) {
        std::string binDir;
        if (WKSettings::VYR_BINDIR.read(binDir) && !binDir.empty()) {
            m_mailProgram = binDir + "/vymail";
        }
        if (!hasOwnerBits(m_mailProgram, S_IRUSR)) {
            m_mailProgram = "/usr/lib/sendmail";
        }
    }
    const std::string suffix = "vymail";
    bool batchMailer =
        m_mailProgram.size() >= suffix.size() &&
        m_mailProgram.compare(m_mailProgram.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!batchMailer && !m_mailHost.empty()) {
        WKI18NMsg msg(26403, 4);
        msg << m_mailHost;
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
    }
    // Asked even when QN_MAILSENDER is set: a daemon without administrators
    // sends no mail.
    std::string rootAdmin = WKAdminMgr::getAdminMgr()->getRootAdmin().getName();
    if (!WKSettings::QN_MAILSENDER.read(m_sender)) {
        m_sender = rootAdmin;
    }
    // The sender goes into a header and an argument of its own.
    if (!m_sender.empty() && !isSafeAddressWord(m_sender)) {
        logMessage(kSource, 4,
                   "%s: the mail sender <%s> is not a usable address; mail goes out "
                   "without one",
                   kFn, m_sender.c_str());
        m_sender.clear();
    }
    // Before anything is queued in this run: the mails a stop left in the
    // queue go first.
    for (WKNotificationJournal::Entry& entry : m_journal.takeLeftOver()) {
        if (entry.fields.size() < 3 || entry.fields[1].empty()) {
            m_journal.done(entry.number);
            continue;
        }
        auto mail = std::make_unique<WKMailEntry>();
        mail->address = Ref<WKAddress>(new WKEmailAddress(entry.fields[1]));
        mail->text = std::move(entry.fields[2]);
        mail->journalNumber = entry.number;
        if (!entry.fields[0].empty()) {
            m_takenKeys.insert(entry.fields[0]);
        }
        m_queue.push_back(std::move(mail));
    }
}

WKEmailNotification::~WKEmailNotification() {
    m_thread.stop();
    WKEmailNotification* self = this;
    g_agent.compare_exchange_strong(self, nullptr);
}

bool WKEmailNotification::stop() {
    m_thread.stop();
    return false;
}

int WKEmailNotification::start() {
    m_thread.start([this] { sendMail(); });
    return 0;
}

bool WKEmailNotification::acceptsAddress(const std::string& text) {
    return !text.empty();
}

Ref<WKAddress> WKEmailNotification::createAddress(const std::string& text) {
    if (!acceptsAddress(text)) {
        return Ref<WKAddress>();
    }
    return Ref<WKAddress>(new WKEmailAddress(text));
}

void WKEmailNotification::decodeOutsideSubject(std::string& text) {
    size_t subject = text.find("Subject: ");
    if (subject == std::string::npos) {
        WKUtils::decodeUnicodeEscapes(text);
        return;
    }
    size_t lineEnd = text.find('\n', subject);
    std::string before = text.substr(0, subject);
    std::string after = lineEnd != std::string::npos ? text.substr(lineEnd) : std::string();
    WKUtils::decodeUnicodeEscapes(before);
    WKUtils::decodeUnicodeEscapes(after);
    std::string subjectLine =
        text.substr(subject, lineEnd != std::string::npos ? lineEnd - subject : std::string::npos);
    text = before + subjectLine + after;
}

void WKEmailNotification::notify(const Ref<WKAddress>& address, const std::string& text) {
    notify(address, text, std::string(), {});
}

void WKEmailNotification::notify(const Ref<WKAddress>& address, const std::string& text,
                                 const std::string& key, const std::function<void()>& marked) {
    std::string shown = printable(address != nullptr ? address->getAddress() : std::string());
    logMessage(kSource, 8, "WKEmailNotification::notify(%s) Entered.", shown.c_str());
    if (dynamic_cast<WKEmailAddress*>(address.get()) == nullptr) {
        throw std::bad_cast();
    }
    auto entry = std::make_unique<WKMailEntry>();
    entry->address = address;
    entry->text = text;
    decodeOutsideSubject(entry->text);
    queue(std::move(entry), key, marked);
    logMessage(kSource, 8, "WKEmailNotification::notify(%s) Exited.", shown.c_str());
}

bool WKEmailNotification::hasTaken(const std::string& key) const {
    return m_takenKeys.count(key) != 0;
}

void WKEmailNotification::queue(std::unique_ptr<WKMailEntry> entry, const std::string& key,
                                const std::function<void()>& marked) {
    // Before the producer's mark: a mark must never outlive its mail.
    keep(*entry, key);
    if (marked) {
        marked();
    }
    enqueue(std::move(entry));
}

void WKEmailNotification::enqueue(std::unique_ptr<WKMailEntry> entry) {
    {
        MutexGuard guard(m_lock);
        m_queue.push_back(std::move(entry));
    }
    m_thread.wake();
}

void WKEmailNotification::keep(WKMailEntry& entry, const std::string& key) {
    // A mail without an address goes nowhere.
    const std::string addressText =
        entry.address != nullptr ? entry.address->getAddress() : std::string();
    if (!addressText.empty()) {
        entry.journalNumber = m_journal.add({key, addressText, entry.text});
    }
}

// ---- Alarm mail. ----

void WKEmailNotification::notify(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKEmailNotification::notify";
    logMessage(kSource, 8, "WKEmailNotification::notify() Entered.");
    const std::string name = job->getName();
    const std::string alarm = alarmNameOf(job);
    // A start hands an alarm work item that had not ended before the stop
    // to its agent again: its mail, taken before the stop, goes out from the
    // journal, and its "Raised" record is written. The item ends as before.
    const std::string key = alarmKeyOf(job);
    if (!key.empty() && hasTaken(key)) {
        logMessage(kSource, 7, "%s: the alarm of <%s> was queued before the start; not again", kFn,
                   name.c_str());
        publishJobEvents(
            name, executionTypeOf(job),
            {{WKJobEventDef::New, 0}, {WKJobEventDef::Done, 0}, {WKJobEventDef::End, 0}});
        return;
    }
    auto entry = std::make_unique<WKMailEntry>();
    entry->address = getAddressPtr(job);
    const std::string description = getSubstitutedDescription(job);
    entry->text = buildAlarmText(job, alarm, description);
    decodeOutsideSubject(entry->text);

    // On disk before its "Raised" record and the events that end its item.
    keep(*entry, key);
    std::string flat = description;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    // A history log that refuses the record must not keep the alarm from
    // going out and its work item from ending.
    (void)guarded(kFn, [&] {
        logAlarmHistory(WKFlowUtils::getJobUserName(name, job->getOwner()), name,
                        "Type=" + alarm + "|Description=" + flat);
    });
    enqueue(std::move(entry));
    // The item is complete once its mail is queued, delivered or not.
    publishJobEvents(name, executionTypeOf(job),
                     {{WKJobEventDef::New, 0}, {WKJobEventDef::Done, 0}, {WKJobEventDef::End, 0}});
    logMessage(kSource, 8, "WKEmailNotification::notify() Exited.");
}

Ref<WKAddress> WKEmailNotification::getAddressPtr(const Ref<WKJobInstance>& job) {
    const std::string alarm = alarmNameOf(job);
    try {
        return createAddress(
            WKAlarmManager::getAlarmManager()->getAlarmDef(alarm)->getNotificationData());
    } catch (const WKAlarmException&) {
        (WKAlarmException(20002, 3) << alarm).log();
        logMessage(kSource, 8, "%s (%s) Exited.", "WKEmailNotification::getAddressPtr",
                   job->getName().c_str());
    }
    return Ref<WKAddress>();
}

std::string WKEmailNotification::getSubstitutedDescription(const Ref<WKJobInstance>& job) const {
    std::string description;
    getDescription(job, description);
    std::string substituted;
    substituteVariables(description, substituted, job->getName());
    return substituted;
}

std::string WKEmailNotification::buildAlarmText(const Ref<WKJobInstance>& job,
                                                const std::string& alarm,
                                                const std::string& description) const {
    const std::string name = job->getName();
    return "Subject: Alarm <" + name + "> Raised\nAlarm <" + name + "> was raised at " +
           WKUtils::nowToMaskedText() + "\n\nType: " + alarm + "\nDescription: \n" + description;
}

// ---- The sender thread. ----

void WKEmailNotification::sendMail() {
    // A mail program that quits before reading its mail must not take the
    // daemon with it: the write reports EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!m_thread.isStopping()) {
        logMessage(kSource, 10, "%s: Processing the email in the queue...", kSendFn);
        m_thread.beginPass();
        size_t running = reapMailProcesses();
        std::unique_ptr<WKMailEntry> entry;
        {
            MutexGuard guard(m_lock);
            if (!m_queue.empty() && running < kMaxMailProcesses) {
                entry = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (entry == nullptr) {
            logMessage(kSource, 10, "%s: Queue is empty, sleep for a while...", kSendFn);
            m_thread.sleep(kIdleSeconds);
            continue;
        }
        // One mail that fails is logged; the mails behind it still go out.
        (void)guarded(kSendFn, [&] { sendEntry(*entry); });
        // A mail that could not be sent is dropped, as it always was.
        m_journal.done(entry->journalNumber);
    }
    (void)reapMailProcesses();
    logMessage(kSource, 10, "%s: Mail process thread exit", kSendFn);
}

void WKEmailNotification::sendEntry(const WKMailEntry& entry) {
    auto* email = dynamic_cast<WKEmailAddress*>(entry.address.get());
    if (email == nullptr) {
        // Only an alarm whose definition went away meanwhile has no address.
        logMessage(kSource, 9, "WKEmailNotification::failed to send e-mail notification(%s).",
                   entry.text.c_str());
        return;
    }
    const std::string addressText = email->getAddress();
    std::vector<std::string> recipients = recipientsOf(addressText);
    std::string full = headerBlock(recipients) + entry.text;
    logMessage(kSource, 10, "%s: Get a mail in the queue, sending it now...", kSendFn);
    int fd = createSendMail(addressText, recipients);
    if (fd < 0) {
        logMessage(kSource, 9, "WKEmailNotification::failed to send e-mail notification(%s).",
                   full.c_str());
        return;
    }
    logMessage(kSource, 10, "%s: Create and send mail successfully", kSendFn);
    if (!writeAll(fd, full)) {
        logMessage(kSource, 7, "%s: could not write email - %m", kSendFn);
    }
    // Told before the mail program reads the end of its input, which it
    // also does when the daemon dies here: the mail is sent once.
    m_journal.done(entry.journalNumber);
    closeSendMail(fd);
}

size_t WKEmailNotification::reapMailProcesses() {
    for (auto it = m_mailProcesses.begin(); it != m_mailProcesses.end();) {
        pid_t ended = waitpid(*it, nullptr, WNOHANG);
        // A process that cannot be waited for any more is not running either.
        if (ended == *it || (ended < 0 && errno != EINTR)) {
            it = m_mailProcesses.erase(it);
        } else {
            ++it;
        }
    }
    return m_mailProcesses.size();
}

std::vector<std::string> WKEmailNotification::recipientsOf(const std::string& addressText) {
    std::list<std::string> words;
    WKUtils::split(words, addressText, " \t");
    std::vector<std::string> recipients;
    for (const std::string& word : words) {
        if (word.empty()) {
            continue;
        }
        if (!isSafeAddressWord(word)) {
            logMessage(kSource, 4, "%s: the recipient <%s> is not a usable address; dropped",
                       kCreateFn, printable(word).c_str());
            continue;
        }
        recipients.push_back(word);
    }
    return recipients;
}

std::string WKEmailNotification::headerBlock(const std::vector<std::string>& recipients) const {
    std::string to;
    for (const std::string& recipient : recipients) {
        to += (to.empty() ? "" : ", ") + recipient;
    }
    return "To: " + to + "\nFrom: VYR Tovo <" + m_sender +
           ">\nAuto-submitted: auto-generated\nX-Auto-Response-Suppress: OOF, "
           "AutoReply\nSender: VYR Tovo System <" +
           m_sender + ">\n";
}

int WKEmailNotification::createSendMail(const std::string& addressText,
                                        const std::vector<std::string>& recipients) {
    logMessage(kSource, 8, "%s: Entering...", kCreateFn);
    if (addressText.empty()) {
        return -1;
    }
    // Run directly, so it must name the program itself.
    if (m_mailProgram.empty() || m_mailProgram[0] != '/' ||
        !hasOwnerBits(m_mailProgram, S_IRUSR | S_IXUSR)) {
        WKI18NMsg msg(26404, 4);
        msg << m_mailProgram;
        logMessage(kSource, 4, "%s: %s", kCreateFn, msg.getText().c_str());
        return -1;
    }
    if (recipients.empty()) {
        logMessage(kSource, 4, "%s: no usable recipient in <%s>; the mail is not sent", kCreateFn,
                   printable(addressText).c_str());
        return -1;
    }
    logMessage(kSource, 7, "%s: sending mail to <%s>.", kCreateFn, printable(addressText).c_str());

    std::vector<std::string> words = {m_mailProgram, "-oi", "-FVYR Tovo"};
    if (!m_sender.empty()) {
        words.push_back("-f" + m_sender);
    }
    words.insert(words.end(), recipients.begin(), recipients.end());
    std::string commandLine;
    for (const std::string& word : words) {
        commandLine += (commandLine.empty() ? "" : " ") + word;
    }
    logMessage(kSource, 7, "%s: sending mail command <%s>.", kCreateFn, commandLine.c_str());

    std::vector<std::string> environment = childEnvironment(m_mailHost);
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(environment);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        logSyscallFailure(__LINE__, "pipe()");
        return -1;
    }
    // Its input from the read end of the pipe, the effective user reset to
    // the real one (root, where the daemon may regain it), and the signals a
    // mail program expects at their default even where the daemon ignores
    // them.
    WKChildStart start;
    start.placeDescriptor(fds[0], STDIN_FILENO);
    start.realIds();
    for (int sig : {SIGPIPE, SIGTTOU, SIGTTIN, SIGCHLD}) {
        start.defaultSignal(sig);
    }
    pid_t child = -1;
    int failed = start.start(child, argv[0], argv.data(), envp.data());
    if (failed != 0) {
        errno = failed;
        logSyscallFailure(__LINE__, "posix_spawn()");
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    close(fds[0]);
    m_mailProcesses.push_back(child);
    logMessage(kSource, 8, "%s: Exiting...", kCreateFn);
    return fds[1];
}

void WKEmailNotification::closeSendMail(int fd) {
    static const char* const kFn = "WKEmailNotification::closeSendMail";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    close(fd);
    logMessage(kSource, 8, "%s: Exiting...", kFn);
}
