/*
 * Keeps proxy definitions in memory and mirrors them in numbered files, so that a late
 * registration can still be answered after a restart. recover fills the list, the counter and the
 * book from disk; once started, add and remove change list and files together. An occurrence is
 * noted through stampBook and stampProxy, and checkLatch later compares its time with the
 * registration's window and publishes if that is open. The list and the by-name index hold the
 * same proxies and change only through list and unlist, under m_lock.
 */
#include "event/WKProxyStorage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

namespace {

const char* const kLatchSuffix = ".dat";

// Lets a unique_ptr close the directory on every way out of loadLatchFiles. A unique_ptr skips its
// deleter when the pointer is null, so a failed opendir leads to no closedir.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

std::string definitionText(const Ref<WKEventDef>& eventDef) {
    std::string text;
    eventDef->getDefinition(text);
    return text;
}

// n for a name that is exactly a positive decimal number n and ".dat"; else
// 0: "lastevent.dat", "7.dat.update" and strays are no latch files.
long latchNumber(const std::string& name) {
    const std::string suffix = kLatchSuffix;
    // The size test comes first because the subtraction after it would wrap for a name shorter
    // than the suffix. It also turns away ".dat" itself: "12.dat" gives 12, ".dat" and "12.txt"
    // give 0.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    return WKProxyStorage::wholeNumber(name.substr(0, name.size() - suffix.size()));
}

}  // namespace

WKProxyStorage::WKProxyStorage(const std::string& workDir, const std::string& folder,
                               const LogNames& names)
    : m_names(names) {
    std::string system = workDir + "/system";
    std::string storage = workDir + "/proxy_storage";
    m_directory = storage + "/" + folder;
    // The mask belongs to the whole process and stays at 022 after the constructor returns. mkdir
    // makes one level at a time, so the parents come before the folder.
    umask(022);
    (void)mkdir(system.c_str(), 0755);
    (void)mkdir(storage.c_str(), 0755);
    (void)mkdir(m_directory.c_str(), 0755);
}

std::string WKProxyStorage::requireWorkDir(const char* source, const char* function, int message) {
    std::string workDir;
    // A value that is set but empty counts as missing; with it the paths would start at the root,
    // as in "/proxy_storage".
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        WKI18NMsg msg(message, 3);
        logMessage(source, 3, "%s: %s", function, msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
    return workDir;
}

std::string WKProxyStorage::method(const char* name) const {
    return std::string(m_names.className) + "::" + name;
}

// Accepts digits alone, since strtol by itself would also take leading blanks, a sign or trailing
// text. "15" gives 15; "-5", "12x" and a number above LONG_MAX give 0, which the callers treat as
// no value.
long WKProxyStorage::wholeNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise turn a good number into 0.
    errno = 0;
    long value = strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

void WKProxyStorage::add(const Ref<WKEventDef>& proxy) {
    if (!isStarted() || !proxy->isProxy()) {
        return;
    }
    std::string fn = method("registerProxyEvent");
    std::string text = definitionText(proxy);
    MutexGuard guard(m_lock);
    logMessage(m_names.source, 9, "%s: adding %s to m_proxyEventsList ", fn.c_str(), text.c_str());
    list(proxy);
    // The id must be on the proxy before writeLatchFile, because latchPath builds the file name
    // from it: after a counter of 7 the proxy gets "8" and the file is 8.dat. The number is used
    // up even if the write fails.
    long proxyId = ++m_proxyIdCounter;
    proxy->setAttribute("ProxyId", std::to_string(proxyId));
    writeLatchFile(proxy);
    WKEventGeneratorBase::addLastEvent(m_directory, text, m_lastEventMap);
}

bool WKProxyStorage::remove(const Ref<WKEventDef>& eventDef) {
    if (!eventDef->isProxy()) {
        return false;
    }
    std::string fn = method("unregisterProxyEvent");
    MutexGuard guard(m_lock);
    logMessage(m_names.source, 9, "%s: looking for %s", fn.c_str(),
               definitionText(eventDef).c_str());
    for (auto it = m_proxyEventsList.begin(); it != m_proxyEventsList.end(); ++it) {
        if ((*it)->equals(eventDef.get())) {
            logMessage(m_names.source, 9, "%s: deleting %s from m_proxyEventsList", fn.c_str(),
                       definitionText(*it).c_str());
            // The file goes first, while the iterator still leads to the proxy. unlist erases the
            // entry, so the loop has to end here and must not advance the iterator.
            removeLatchFile(*it);
            unlist(it);
            return true;
        }
    }
    return false;
}

void WKProxyStorage::recover() {
    loadLatchFiles();
    MutexGuard guard(m_lock);
    WKEventGeneratorBase::loadLastEvent(m_directory, m_lastEventMap);
}

void WKProxyStorage::loadLatchFiles() {
    std::string fn = method("loadLatchEvent");
    std::unique_ptr<DIR, DirCloser> dir(opendir(m_directory.c_str()));
    if (dir == nullptr) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "opendir()";
        logMessage(m_names.source, 3, "%s: %s: %m", fn.c_str(), msg.getText().c_str());
        return;
    }
    // By number, so that the list keeps the order in which they were registered.
    std::map<long, std::string> latches;
    while (struct dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        logMessage(m_names.source, 10, "%s: found archive <%s>", fn.c_str(), name.c_str());
        long number = latchNumber(name);
        if (number > 0) {
            // Two names of equal value, such as 7.dat and 07.dat, count once: emplace keeps the
            // one read first.
            latches.emplace(number, name);
        }
    }
    MutexGuard guard(m_lock);
    // Counting restarts from the files alone. The list is not emptied, so a second call would list
    // the same proxies again.
    m_proxyIdCounter.store(0);
    for (const auto& latch : latches) {
        // Raised before the file is read, so that the number of an unreadable file is not given
        // out again and its file not overwritten. With 3.dat good and 7.dat torn, the list gets
        // one proxy and the next add takes 8.
        if (latch.first > m_proxyIdCounter.load()) {
            m_proxyIdCounter.store(latch.first);
        }
        std::string path = m_directory + "/" + latch.second;
        logMessage(m_names.source, 10, "%s: loading archive <%s>", fn.c_str(), path.c_str());
        Ref<WKEventDef> eventDef;
        try {
            WKArchive ar(path, WKArchive::READ);
            ar >> eventDef;
        } catch (const WKException&) {
            // A torn or foreign file: the others still load.
            eventDef = nullptr;
        }
        // Reached both when reading threw and when the archive yielded no definition.
        if (eventDef == nullptr) {
            WKI18NMsg msg(26127, 4);
            msg << path;
            logMessage(m_names.source, 4, "%s: %s", fn.c_str(), msg.getText().c_str());
            continue;
        }
        logMessage(m_names.source, 10, "%s: job def has last event %s", fn.c_str(),
                   eventDef->getAttribute("LastEvent").c_str());
        list(eventDef);
    }
}

void WKProxyStorage::list(const Ref<WKEventDef>& proxy) {
    m_proxyEventsList.push_back(proxy);
    m_proxiesByName[proxy->getItemName()].push_back(proxy);
}

// The entry leaves the list last, because the lookups read the proxy through the iterator. The
// item name must still be the one it was listed under, or its index entry would not be found and
// would stay.
void WKProxyStorage::unlist(std::list<Ref<WKEventDef>>::iterator listed) {
    auto named = m_proxiesByName.find((*listed)->getItemName());
    if (named != m_proxiesByName.end()) {
        std::vector<Ref<WKEventDef>>& proxies = named->second;
        // A proxy listed twice is listed twice here as well: its first.
        auto at = std::find(proxies.begin(), proxies.end(), *listed);
        if (at != proxies.end()) {
            proxies.erase(at);
        }
        // A name without proxies is dropped, so that the map does not grow with flows that come
        // and go.
        if (proxies.empty()) {
            m_proxiesByName.erase(named);
        }
    }
    m_proxyEventsList.erase(listed);
}

// Returns a copy, so the caller's walk is not disturbed when a proxy is unlisted during it.
std::vector<Ref<WKEventDef>> WKProxyStorage::getProxiesNamed(const std::string& name) const {
    auto named = m_proxiesByName.find(name);
    return named == m_proxiesByName.end() ? std::vector<Ref<WKEventDef>>() : named->second;
}

std::string WKProxyStorage::stampBook(const std::string& key) {
    MutexGuard guard(m_lock);
    std::string now;
    WKEventGeneratorBase::updateLastEvent(m_directory, key, now, m_lastEventMap);
    return now;
}

void WKProxyStorage::stampProxy(const Ref<WKEventDef>& proxy, const std::string& now,
                                const std::string& source) {
    MutexGuard guard(m_lock);
    // Both attributes are set before the write, since the latch file stores the proxy as it is at
    // that moment.
    proxy->setAttribute("LastEvent", now);
    proxy->setAttribute("Source", source);
    writeLatchFile(proxy);
}

// Takes no lock: the caller must hold it, as checkLatch does. The text of each proxy up to the
// match is built anew, so the cost grows with the list.
Ref<WKEventDef> WKProxyStorage::findByText(const std::string& text) const {
    for (const Ref<WKEventDef>& listed : m_proxyEventsList) {
        logMessage(m_names.source, 9, "%s: comparing proxy %s with %s ",
                   method("registerEvent").c_str(), definitionText(listed).c_str(), text.c_str());
        if (definitionText(listed) == text) {
            return listed;
        }
    }
    return Ref<WKEventDef>();
}

bool WKProxyStorage::latchDue(const Ref<WKEventDef>& registered, const Ref<WKEventDef>& listed,
                              const std::string& key, long since, const char* function) {
    MutexGuard guard(m_lock);
    std::string lastText = WKEventGeneratorBase::getLastEvent(key, m_lastEventMap);
    if (lastText.empty()) {
        lastText = listed->getAttribute("LastEvent");
    }
    std::string durationText = registered->getAttribute("TimeDuration");
    logMessage(m_names.source, 9, "%s: last event %s and event duration %s", function,
               lastText.c_str(), durationText.c_str());
    if (lastText.empty() || durationText.empty()) {
        return false;
    }
    long last = wholeNumber(lastText);
    long minutes = wholeNumber(durationText);
    logMessage(m_names.source, 9, "%s: found with name = %s, last event = %ld, and duration = %ld ",
               function, listed->getAttribute("Source").c_str(), last, minutes);
    // The occurrence must be later than since, not equal to it. With last 1000, a since of 900
    // goes on and a since of 1000 ends here. Malformed texts arrive as 0 and end here too.
    if (since < 0 || since >= last || last <= 0 || minutes <= 0) {
        return false;
    }
    // With last 1000 and 5 minutes the window ends at 1300: at 1299 it is open, at 1300 it is not.
    // The division test comes first, so the product and the sum are worked out only when they fit
    // in a long.
    long now = static_cast<long>(time(nullptr));
    // A window too long to count in seconds never closes.
    bool open = minutes > (LONG_MAX - last) / 60 || now < last + minutes * 60;
    if (open) {
        registered->setAttribute("LastEvent", lastText);
    }
    return open;
}

void WKProxyStorage::checkLatch(const Ref<WKEventDef>& registered, long since,
                                const char* function) {
    logMessage(m_names.source, 9, "%s: checking proxy ... ", function);
    // latchDue takes the same lock again below, so the lock has to be re-entrant. Holding it from
    // the lookup to the publication keeps the listed proxy from being removed or stamped in
    // between.
    MutexGuard guard(m_lock);
    std::string text = definitionText(registered);
    Ref<WKEventDef> listed = findByText(text);
    if (listed == nullptr || !latchDue(registered, listed, text, since, function)) {
        return;
    }
    logMessage(m_names.source, 9, "%s: PUBLISH LATCH EVENT", function);
    // Made after latchDue, which has put the time of the occurrence on registered as "LastEvent";
    // created earlier, the event would come from a definition not yet stamped.
    Ref<WKEvent> latch = registered->createEvent();
    WKEventGeneratorBase::setEventSource(latch, listed->getAttribute("Source"));
    WKEventService::getEventService()->publishEvent(latch);
}

bool WKProxyStorage::latchPath(const Ref<WKEventDef>& proxy, std::string& path) const {
    std::string proxyId = proxy->getAttribute("ProxyId");
    // The id goes into the path as text, so "12" names 12.dat, which latchNumber reads back as 12.
    // An empty, zero or non-numeric id yields no path, and the callers then leave the disk alone.
    if (wholeNumber(proxyId) <= 0) {
        logMessage(m_names.source, 4, "%s: the proxy id <%s> of %s names no latch file",
                   method("latchPath").c_str(), proxyId.c_str(), definitionText(proxy).c_str());
        return false;
    }
    path = m_directory + "/" + proxyId + kLatchSuffix;
    return true;
}

void WKProxyStorage::writeLatchFile(const Ref<WKEventDef>& proxy) {
    std::string fn = method("updateLatchEventArchive");
    std::string path;
    if (!latchPath(proxy, path)) {
        return;
    }
    logMessage(m_names.source, 10, "%s: job def has last event %s", fn.c_str(),
               proxy->getAttribute("LastEvent").c_str());
    // The whole file first under a temporary name: a failed write leaves the
    // latch of the previous update in place.
    std::string temporary = path + ".update";
    bool failed = false;
    int error = 0;
    try {
        WKArchive ar(temporary, WKArchive::WRITE);
        ar << proxy;
        // Closed before the rename, so that the file does not take the latch's name while the
        // archive still has it open. The temporary file lies in the same folder, which keeps the
        // rename within one directory.
        ar.close();
        failed = WKFile::renameFile(temporary, path, false) != 0;
        // Taken at once, before unlink or the building of the message can change errno; it counts
        // only when failed is set.
        error = errno;
    } catch (const WKStorageException&) {
        failed = true;
        error = errno;
    }
    if (failed) {
        (void)unlink(temporary.c_str());
        WKI18NMsg msg(m_names.writeFailureMessage, 4);
        msg << path << strerror(error);
        // Put back for the %m below, since unlink and the calls after it may have changed errno.
        errno = error;
        logMessage(m_names.source, 4, "%s: %s: %m", fn.c_str(), msg.getText().c_str());
    }
}

// The result of unlink is ignored: a file that is already gone leaves the state that was wanted.
void WKProxyStorage::removeLatchFile(const Ref<WKEventDef>& proxy) {
    std::string path;
    if (latchPath(proxy, path)) {
        (void)unlink(path.c_str());
    }
}
