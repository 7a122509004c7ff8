#pragma once

#include <atomic>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

class WKEventDef;

// The proxy definitions of one dependency generator (jobs, job arrays or
// flows) and what keeps them across a restart, in one folder below
// QN_WORK_DIR "/proxy_storage": one latch file per proxy ("<ProxyId>.dat", a
// text archive of the definition with its attributes) and the last-event
// book "lastevent.dat" (definition text to the time of its last occurrence).
//
// A proxy is a definition with "IsProxy" "Yes" that a published flow
// registers on behalf of the flow it will start: when the generator sees the
// proxy's condition happen it stamps the proxy ("LastEvent", "Source") and
// rewrites its latch file, so that a registration made later, within the
// proxy's "TimeDuration" minutes, can still be answered with a latch event.
//
// The generator decides which proxies an occurrence stamps and makes its own
// latch events; this class keeps the list, the numbers, the files and the
// book. Every file is written to a temporary name and renamed over the old
// one, and only names of a positive number and ".dat" are read back as
// latch files, so a leftover of an interrupted write is never taken for one.
//
// Its lock guards the list, the book and the files; it is taken after the
// generator's registration lock, never the other way round. Operations take
// it themselves; a generator holds it around a walk of getProxies.
class WKProxyStorage final {
  public:
    // The texts of one generator's log lines and its message for a latch
    // file that cannot be written.
    struct LogNames {
        const char* source;
        const char* className;
        int writeFailureMessage;
    };

    // Makes "<workDir>/system", "<workDir>/proxy_storage" and its folder (mode
    // 0755 under umask 022; an existing one is fine, a missing one shows in
    // the file operations).
    WKProxyStorage(const std::string& workDir, const std::string& folder, const LogNames& names);
    // QN_WORK_DIR, which a generator with proxies cannot do without: when it
    // is not set, the message is logged at level 3 under the function's name
    // and WKCommonException 3 is thrown.
    static std::string requireWorkDir(const char* source, const char* function, int message);
    WKProxyStorage(const WKProxyStorage&) = delete;
    WKProxyStorage& operator=(const WKProxyStorage&) = delete;

    const std::string& getDirectory() const { return m_directory; }
    Mutex& getLock() { return m_lock; }
    // Proxy registrations count from the generator's start on.
    void start() { m_started.store(true); }
    bool isStarted() const { return m_started.load(); }
    long getProxyIdCounter() const { return m_proxyIdCounter.load(); }

    // Once started, lists a proxy definition (again, when it is listed
    // already), gives it the next "ProxyId", writes its latch file and books
    // its text with no time yet. Nothing before the start or for a
    // definition that is no proxy.
    void add(const Ref<WKEventDef>& proxy);
    // Drops the first listed proxy that equals the definition (the listed one
    // asked) and its latch file; the book keeps its text. False when none.
    bool remove(const Ref<WKEventDef>& eventDef);
    // The latch check of a proxy definition registered again, for the
    // generators that find its proxy by its definition text: when the first
    // listed proxy of that text has an occurrence due (latchDue), the
    // definition's own event, with the proxy's "Source", is published alone,
    // under this lock.
    void checkLatch(const Ref<WKEventDef>& registered, long since, const char* function);
    // The latch files, then the book; before the generator starts, so
    // nothing else touches them meanwhile.
    void recover();
    // Reads every latch file into the list, by number, and continues the
    // ProxyIds above the highest number; a file that cannot be read is
    // skipped (its number still counts). Other names are passed over.
    void loadLatchFiles();

    // The current time as decimal seconds; when the key is booked, it
    // becomes the key's time and the book is rewritten.
    std::string stampBook(const std::string& key);
    // The proxy's last occurrence is now, caused by the source; its latch
    // file is rewritten.
    void stampProxy(const Ref<WKEventDef>& proxy, const std::string& now,
                    const std::string& source);
    // The listed proxies; the caller holds the lock.
    const std::list<Ref<WKEventDef>>& getProxies() const { return m_proxyEventsList; }
    // Those whose item name is the name, in list order: the ones an
    // occurrence of that item can stamp, without a walk over the proxies of
    // every published flow. The caller holds the lock.
    std::vector<Ref<WKEventDef>> getProxiesNamed(const std::string& name) const;
    // The first listed proxy whose definition text is the text; none else.
    Ref<WKEventDef> findByText(const std::string& text) const;
    // The latch check of a proxy registered again: whether the occurrence
    // booked under the key (else the listed proxy's "LastEvent") came after
    // since and lies within the registered definition's "TimeDuration"
    // minutes of now. When it does, the registered definition takes that
    // time as its "LastEvent". Whole decimal numbers only; a negative since,
    // an empty, zero or malformed time or window never latches.
    bool latchDue(const Ref<WKEventDef>& registered, const Ref<WKEventDef>& listed,
                  const std::string& key, long since, const char* function);

    // Writes the proxy's latch file; a failure is logged with the
    // generator's message and the proxy stays listed with its id.
    void writeLatchFile(const Ref<WKEventDef>& proxy);
    void removeLatchFile(const Ref<WKEventDef>& proxy);
    // A whole decimal number of seconds, minutes or a ProxyId; anything
    // else reads as 0.
    static long wholeNumber(const std::string& text);

  private:
    // The path of the proxy's latch file; false when its ProxyId is no
    // positive number, so that no other file is ever named.
    bool latchPath(const Ref<WKEventDef>& proxy, std::string& path) const;
    std::string method(const char* name) const;
    // Lists the proxy last; unlist takes one listed proxy out.
    void list(const Ref<WKEventDef>& proxy);
    void unlist(std::list<Ref<WKEventDef>>::iterator listed);

    std::string m_directory;
    LogNames m_names;
    // The highest ProxyId given out or found on disk.
    std::atomic<long> m_proxyIdCounter{0};
    std::atomic<bool> m_started{false};
    std::list<Ref<WKEventDef>> m_proxyEventsList;
    // The same proxies by item name (the name they were listed under), in
    // list order.
    std::unordered_map<std::string, std::vector<Ref<WKEventDef>>> m_proxiesByName;
    WKEventGeneratorBase::LastEventMap m_lastEventMap;
    Mutex m_lock{LockRank::kGeneratorProxies};
};
