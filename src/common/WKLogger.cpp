/*
 * Turns printf-style log calls into lines of the process's one logger, dropping those that its
 * level or the source filter excludes. logMessage fetches the logger, which is built from the
 * settings if there is none, checks level and filter, formats the text in a fixed buffer and hands
 * it to the logger's write. The logger pointer and the filter mode are atomics read without a
 * lock, while the two filter lists and the retired loggers are guarded by the state lock. init
 * replaces the logger and cleanup deletes it along with the retired ones, so a pointer from
 * getLogger must not be used past cleanup.
 */
#include "common/WKLogger.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/Mutex.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFileLogger.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"

namespace {

// The position of a name is its level: LOG_WARNING is 4 and LOG_DEBUG3 is 10. The loop in
// levelOfName ends at 10, so it has to change together with this table.
const char* const kLevelNames[] = {"LOG_EMERG",   "LOG_ALERT",  "LOG_CRIT",  "LOG_ERR",
                                   "LOG_WARNING", "LOG_NOTICE", "LOG_INFO",  "LOG_DEBUG",
                                   "LOG_DEBUG1",  "LOG_DEBUG2", "LOG_DEBUG3"};

// Sources are listed as sourceBaseName yields them, without directory and last extension:
// "os.unix" stands for os.unix.cpp. A source that is in no group is dropped whenever filtering is
// by category.
struct CategoryGroup {
    const char* name;
    std::list<std::string> sources;
};

// The table is constant once built, so it is read without the state lock and pointers into it stay
// valid.
const std::vector<CategoryGroup>& categoryGroups() {
    // Never destroyed, like the rest of the module's state: a thread may log
    // while the process exits.
    // clang-format off
    static const std::vector<CategoryGroup>* groups = new std::vector<CategoryGroup>{
        {"Common",
         {"WKAddress", "WKAdminMgr", "WKArchive", "WKCfgMgr", "WKCommonException", "WKDateTime",
          "WKEmailAddress", "WKEmailNotification", "WKException", "WKFileLogger", "WKLogger",
          "WKVYRCfgMgr", "WKVYRClusterInfoMgr", "WKVYRHostInfo", "WKVYRLogger", "WKMsgMgr",
          "WKNotificationAgentBase", "WKOtherBatchConf", "WKPeriodicManager", "WKPersistent",
          "WKPersistentCounter", "WKFile", "WKRuntimeClass", "WKSocket", "WKStringTokenizer",
          "WKSystemSyncGuard", "WKSystemSyncMgr", "WKTimeZone", "WKUpdateManager", "WKUpdateMsg",
          "WKUser", "WKUtils", "WKVariableMgr", "WKVariableMgrException", "WKVersion",
          "WKXMLTranscoder", "WKXMLUtils", "ObservableReferable", "osal.win32", "os.unix",
          "ReaderWriterLock", "Thread", "ThreadEx", "ThreadPool", "OSVersion", "Service"}},
        {"Engine",
         {"WKAccessService", "WKAlarmManagerService", "WKBinInputStream", "WKCrypto",
          "WKDaemonReconfigService", "WKFlowSource", "WKGenericDaemon", "WKHistoryService",
          "WKInputStream", "WKInstanceManagerService", "WKTaskweaveDaemon", "WKJobManager",
          "WKJobService", "WKLockFile", "WKVYRCfgService", "WKManualService",
          "WKOtherBatchCfgService", "WKOutputStream", "WKParserException", "WKPeriodic",
          "WKRequest", "WKResponse", "WKSchedulerService", "WKServerInfoService", "WKServiceBase",
          "WKSignalHandler", "WKSnapshotService", "WKSocketOutputStream", "WKStringOutputStream",
          "WKXMLFileSource", "WKXMLSerializer", "WKXMLSocketSource", "WKXMLSource",
          "WKXMLStringSource", "lock"}},
        {"Events",
         {"WKDynamicFlowArrayEventDef", "WKDynamicFlowArrayExceptionEventDef",
          "WKDynamicFlowEventDef", "WKDynamicFlowExceptionEventDef", "WKEvent", "WKEventDef",
          "WKEventGeneratorBase", "WKEventService", "WKFilter", "WKFlowArrayEvent",
          "WKFlowArrayEventDef", "WKFlowArrayExceptionEvent", "WKFlowArrayExceptionEventDef",
          "WKFlowEvent", "WKFlowEventDef", "WKFlowExceptionEvent", "WKFlowExceptionEventDef",
          "WKGenFilter", "WKJobArrayEvent", "WKJobArrayEventDef", "WKJobArrayExceptionEvent",
          "WKJobArrayExceptionEventDef", "WKJobEvent", "WKJobEventDef", "WKJobExceptionEvent",
          "WKJobExceptionEventDef", "WKNullEvent", "WKNullEventDef", "WKSubscriber"}},
        {"Flow",
         {"WKAlarmDef", "WKAlarmException", "WKAlarmExecutionAgent", "WKAlarmManager",
          "WKDynamicFlowArrayEventGenerator", "WKDynamicFlowArrayExceptionEventGenerator",
          "WKDynamicFlow", "WKDynamicFlowEventGenerator", "WKDynamicFlowExceptionEventGenerator",
          "WKEngineException", "WKEventsDefListType", "WKEventSerializer", "WKEventStorage",
          "WKExceptionHandler", "WKExecutionAgentBase", "WKFlowArrayEventGenerator",
          "WKFlowArrayExceptionEventGenerator", "WKFlowArrayExceptionHandlerManager",
          "WKFlowArrayInstance", "WKFlow", "WKFlowCompletionCriteria", "WKFlowCompletionCriteria1",
          "WKFlowEventGenerator", "WKFlowExceptionEventGenerator", "WKFlowExceptionHandlerManager",
          "WKFlowFilter", "WKFlowInstance", "WKFlowInstanceController", "WKFlowInstanceData",
          "WKFlowInstanceFilter", "WKFlowInstanceSerializer", "WKFlowInstanceStorageBase",
          "WKFlowManager", "WKFlowPtrCacheManager", "WKFlowSerializer", "WKFlowStorageBase",
          "WKFlowUtils", "WKFlowVersion", "WKFlowVersionStorage", "WKHistoryCursorBase",
          "WKHistoryLogBase", "WKInParams", "WKInstanceCache", "WKInstanceManager",
          "WKInstanceManagerCacheStorage", "WKInstanceManagerPolicies", "WKInstanceManagerPolicy",
          "WKJob", "WKJobArrayEventGenerator", "WKJobArrayExceptionEventGenerator",
          "WKJobArrayExceptionHandlerManager", "WKJobArrayInfo", "WKJobDepConstants",
          "WKJobExceptionEventGenerator", "WKJobExceptionHandlerManager", "WKJobInstance",
          "WKJobInstanceSerializer", "WKMailer", "WKManualJobManager", "WKNullEventGenerator",
          "WKNullExecutionAgent", "WKOutParams", "WKParamException", "WKParamsHelpers",
          "WKPseudoFlowDef", "WKPseudoFlowDefSerializer", "WKPseudoFlowInstanceSerializer",
          "WKScheduler", "WKSchedulerException", "WKServiceDispatcher",
          "WKServiceDispatcherException", "WKServiceMethod", "WKTemplateData",
          "WKTemplateParameter", "WKTerminalNodeCompletionCriteria", "WKTimer",
          "WKXMLAlarmDefSerializer", "WKXMLEventSerializer", "WKXMLExceptionSerializer",
          "WKXMLFlowInstanceSerializer", "WKXMLFlowSerializer", "WKXMLFlowVersionSerializer",
          "WKXMLJobInstanceSerializer", "WKXMLPseudoFlowDefSerializer",
          "WKXMLPseudoFlowInstanceSerializer", "WKXMLStringFlowSerializer",
          "WKXMLVarsInfoSerializer"}},
        {"Calendar",
         {"WKCalendarCache", "WKCalendarEvent", "WKCalendarEventDef", "WKCalendarException",
          "WKCalendarGenerator", "WKCalendarUtil", "WKVYRCalendarMgr", "WKTimeEventManager",
          "WKTimeInstance", "testevent", "WKCalendarAcl", "WKCalendar", "WKCalendarFile",
          "WKCalendarService", "WKCalendarStorageBase", "WKCalendarUIService", "WKMutexHeap",
          "WKMutexHeapGuard"}},
        {"DataStorage",
         {"WKCountedReaderWriterLock", "WKFlowInstanceStorage", "WKFlowInstanceStorageLockGuard",
          "WKFlowStorage", "WKFlowStorageLockGuard", "WKStorageException"}},
        {"eem",
         {"eem.container.local", "eem.otherbatch", "WKEemBase", "WKEemContainerBase",
          "WKEemJobInfo", "WKEemOtherBatch", "WKEemPacketLocal", "WKMemArchive",
          "WKSftpRemoteCommandExecution", "eem.local", "WKEemCommon", "WKEemContainerLocal",
          "WKEemLocal", "WKEemPacketBase", "WKEemPacketOtherBatch", "WKRemoteCommandExecution",
          "WKSshRemoteCommandExecution"}},
    };
    // clang-format on
    return *groups;
}

// Null before the first use and again after cleanup. It is changed only with the state lock held,
// but read without it.
std::atomic<WKLogger*> g_logger{nullptr};

// The module's state is made on first use and never destroyed: objects built
// during static initialisation log before this file's own statics would exist,
// and threads may still log while the process's statics are torn down.
struct LoggerState {
    // Guards creation on first use, the filter mode and both lists.
    Mutex lock;
    // Read for every message that passes the level, so without the lock.
    std::atomic<int> filterMode{WKLogger::FILTER_NONE};
    // Holds only words that name a category group, since setClassCategory leaves out the others.
    std::list<std::string> categoryList;
    // Names are kept unchecked; a misspelt one simply matches no source.
    std::list<std::string> classList;
    // A logger that init replaces may still be in use on another thread, so it
    // is retired here rather than destroyed; this also keeps it reachable.
    std::list<WKLogger*> retired;
    // Set by cleanup: the process is ending, and whatever logs after it may
    // be cut short by _exit, so nothing is held back any more.
    std::atomic<bool> cleanedUp{false};
};

LoggerState& state() {
    static LoggerState* s = new LoggerState();
    return *s;
}

// An empty list contains nothing, so a filter mode that is switched on with an empty list drops
// every message.
bool containsNoCase(const std::list<std::string>& list, const std::string& name) {
    for (const std::string& entry : list) {
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// "src/common/WKUser.cpp" gives "WKUser" and "eem.local.cpp" gives "eem.local". The directory goes
// first, because a dot in a directory name would otherwise be taken for the extension: "a.b/tool"
// would end as "a".
std::string sourceBaseName(const char* sourceFile) {
    std::string name(sourceFile);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name = name.substr(0, dot);
    }
    return name;
}

// The caller holds the state lock, which guards the retired list. The pointer is swapped before
// the old logger is told to retire, so threads asking from then on already get the new one.
void install(WKLogger* logger) {
    WKLogger* old = g_logger.exchange(logger, std::memory_order_acq_rel);
    if (old != nullptr) {
        old->retire();
        state().retired.push_back(old);
    }
}

// Only builds the logger; the caller publishes it with install, and from then on the module owns
// it.
WKLogger* buildLogger(const std::string& programName) {
    // The position of LOG_WARNING in kLevelNames. It stays in force when the setting is missing or
    // holds a name that levelOfName does not know.
    int mask = 4;
    std::string maskName;
    if (WKSettings::QN_LOG_MASK.read(maskName)) {
        int level = WKLogger::levelOfName(maskName);
        if (level >= 0) {
            mask = level;
        }
    }
    int debugLevel = 1;
    WKSettings::QN_DEBUG_LEVEL.read(debugLevel);
    std::string dir;
    // Milliseconds a line may wait in the buffer (0 to 1000): lines are
    // written out in bunches, severe ones at once.
    int flushInterval = WKFileLogger::kDefaultFlushInterval;
    if (WKSettings::QN_LOG_FLUSH_INTERVAL.read(flushInterval)) {
        // The default is also the upper limit: a larger setting is cut down to it, and a negative
        // one such as -5 becomes 0.
        flushInterval = std::max(0, std::min(WKFileLogger::kDefaultFlushInterval, flushInterval));
    } else {
        // Set again because the read was given the variable itself; the default then holds
        // whatever a failed read left there.
        flushInterval = WKFileLogger::kDefaultFlushInterval;
    }
    // Reached when a thread logs after cleanup and getLogger builds a logger anew. init clears the
    // flag before it builds, so a logger made by init is buffered again.
    if (state().cleanedUp) {
        flushInterval = 0;
    }
    // Debug level 3 is tested first, so the log directory is not even read then. That level, or a
    // missing directory setting, leads to the constructor that takes neither directory nor program
    // name.
    WKFileLogger* logger = debugLevel == 3 || !WKSettings::QN_LOGDIR.read(dir)
                               ? new WKFileLogger(mask, debugLevel)
                               : new WKFileLogger(mask, dir, debugLevel, programName);
    logger->setFlushInterval(flushInterval);
    return logger;
}

}  // namespace

// The match is exact, unlike that of category and class names, which ignores case: "log_err" gives
// -1.
int WKLogger::levelOfName(const std::string& name) {
    for (int i = 0; i <= 10; ++i) {
        if (name == kLevelNames[i]) {
            return i;
        }
    }
    return -1;
}

void WKLogger::init() {
    init(std::string());
}

// May be called again to take up changed settings; the logger in use is then retired, not deleted.
// The flag is cleared in a locked step of its own, because buildLogger reads it.
void WKLogger::init(const std::string& programName) {
    {
        MutexGuard guard(state().lock);
        state().cleanedUp = false;
    }
    // Built with the lock released and swapped in under it. If another thread creates a logger
    // through getLogger in the meantime, install retires that one.
    WKLogger* logger = buildLogger(programName);
    MutexGuard guard(state().lock);
    install(logger);
}

WKLogger* WKLogger::getLogger() {
    // Every log call asks, most of them for a line its level drops.
    WKLogger* logger = g_logger.load(std::memory_order_acquire);
    return logger != nullptr ? logger : getLogger(std::string());
}

// The program name counts only if this call creates the logger; when one exists already, it is
// ignored.
WKLogger* WKLogger::getLogger(const std::string& programName) {
    WKLogger* logger = g_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        MutexGuard guard(state().lock);
        // Looked up again under the lock: two threads may both have seen null, and the second must
        // take the logger the first has just installed instead of building another.
        logger = g_logger.load(std::memory_order_acquire);
        if (logger == nullptr) {
            logger = buildLogger(programName);
            install(logger);
        }
    }
    return logger;
}

// Does not create a logger, since without one there is nothing waiting to be written.
void WKLogger::flushAll() {
    WKLogger* logger = g_logger.load(std::memory_order_acquire);
    if (logger != nullptr) {
        logger->flush();
    }
}

// The flag is set before the pointer is emptied, so a logger created by a later message already
// writes without holding lines back.
void WKLogger::cleanup() {
    MutexGuard guard(state().lock);
    state().cleanedUp = true;
    // The pointer becomes null before the delete begins, so a thread asking now finds none and
    // waits for the lock in getLogger. With no logger, the delete of null does nothing.
    delete g_logger.exchange(nullptr);
    for (WKLogger* old : state().retired) {
        delete old;
    }
    // Emptied so that a second cleanup does not delete the same loggers again.
    state().retired.clear();
}

void WKLogger::setLogLevel(int level) {
    MutexGuard guard(state().lock);
    getLogger()->setMask(level);
}

// Mode and lists are set in separate steps: a message logged in between is judged by the new mode
// with the old list. The value is not checked, and passesFilter drops every message for a mode it
// does not know.
void WKLogger::setFilterMode(int mode) {
    state().filterMode.store(mode);
}

int WKLogger::getFilterMode() {
    return state().filterMode.load();
}

// Replaces the whole list rather than adding to it. Null leaves the list alone and returns false,
// while a text without names empties it and returns true.
bool WKLogger::setClassList(const char* text) {
    if (text == nullptr) {
        return false;
    }
    MutexGuard guard(state().lock);
    state().classList.clear();
    WKStringTokenizer tok(text, " ,");
    // An empty token marks the end of the text.
    for (std::string name = tok.nextToken(); !name.empty(); name = tok.nextToken()) {
        state().classList.push_back(name);
    }
    return true;
}

// Replaces the category list. Known words are kept even if others are not: "Engine,Foo" sets
// Engine, hands back Foo and returns false. Null changes neither the list nor unknownWords.
bool WKLogger::setClassCategory(const char* text, std::list<std::string>* unknownWords) {
    if (text == nullptr) {
        return false;
    }
    std::list<std::string> unknown;
    {
        MutexGuard guard(state().lock);
        state().categoryList.clear();
        WKStringTokenizer tok(text, " ,");
        for (std::string name = tok.nextToken(); !name.empty(); name = tok.nextToken()) {
            if (getCategoryClasses(name) == nullptr) {
                unknown.push_back(name);
            } else {
                state().categoryList.push_back(name);
            }
        }
    }
    // Reported once the logger lock is released: the catalogue's first use logs
    // under its own creation lock, and would wait for this one while we waited
    // for it.
    for (const std::string& name : unknown) {
        WKI18NMsg msg(26012, 5);
        msg << name;
        // The new list already applies to this notice. When filtering by category it is shown only
        // if Common is among the words, as that group holds WKLogger.
        logMessage(__FILE__, 5, "%s: %s", "WKLogger::setClassCategory", msg.getText().c_str());
    }
    // Taken before the swap below, which leaves the caller's former words in the local list.
    const bool allKnown = unknown.empty();
    if (unknownWords != nullptr) {
        unknownWords->swap(unknown);
    }
    return allKnown;
}

// Ignores case and returns a pointer into the constant table, which the caller must not delete. It
// takes no lock, so setClassCategory can call it while holding the state lock.
const std::list<std::string>* WKLogger::getCategoryClasses(const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    for (const CategoryGroup& group : categoryGroups()) {
        if (strcasecmp(group.name, name.c_str()) == 0) {
            return &group.sources;
        }
    }
    return nullptr;
}

// Takes the state lock itself; passesFilter calls it without holding that lock.
bool WKLogger::isClassSet(const std::string& name) {
    MutexGuard guard(state().lock);
    return containsNoCase(state().classList, name);
}

bool WKLogger::isCategorySet(const std::string& name) {
    MutexGuard guard(state().lock);
    return containsNoCase(state().categoryList, name);
}

// Without a filter it returns before any string is built or lock taken, which matters as each
// message that passes the level comes here.
bool WKLogger::passesFilter(const char* sourceFile) {
    int mode = getFilterMode();
    if (mode == FILTER_NONE) {
        return true;
    }
    std::string base = sourceBaseName(sourceFile);
    if (mode == FILTER_CATEGORIES) {
        std::list<std::string> categories;
        {
            MutexGuard guard(state().lock);
            // Copied so that the lock is held only for the copy, not for the search through the
            // groups' long source lists.
            categories = state().categoryList;
        }
        for (const std::string& category : categories) {
            const std::list<std::string>* sources = getCategoryClasses(category);
            if (sources != nullptr && containsNoCase(*sources, base)) {
                return true;
            }
        }
        return false;
    }
    if (mode == FILTER_CLASSES) {
        return isClassSet(base);
    }
    // Any mode other than the three handled above lets nothing through.
    return false;
}

// Makes the same comparison as logMessage, so callers can skip preparing a text that would be
// dropped. Smaller numbers are more severe: with level 4, a 3 is shown and a 5 is not. The source
// filter is not asked, so true does not promise a written line.
bool logLevelShown(int level) {
    return level <= WKLogger::getLogger()->getLevel();
}

// Callers may log between a failed call and their own look at errno: past the null check, every
// way out puts the saved value back, and exceptions end here.
void logMessage(const char* sourceFile, int level, const char* format, ...) {
    if (sourceFile == nullptr || format == nullptr) {
        return;
    }
    // Saved before anything else, as the calls below may change errno and "%m" must describe the
    // caller's error.
    int savedErrno = errno;
    try {
        WKLogger* logger = WKLogger::getLogger();
        // The level is checked before the filter because it costs one comparison, while the filter
        // may build strings and take the lock.
        if (level > logger->getLevel()) {
            errno = savedErrno;
            return;
        }
        if (!WKLogger::passesFilter(sourceFile)) {
            errno = savedErrno;
            return;
        }
        // Only the first "%m" becomes the errno text; later ones stay literal.
        // The error text is inserted with "%" doubled so it can never act as a
        // conversion of its own.
        // Most formats have no "%m" and are used as they are.
        const bool hasErrorText = strstr(format, "%m") != nullptr;
        std::string fmt;
        bool replaced = false;
        for (const char* p = format; hasErrorText && *p != '\0'; ++p) {
            // A doubled percent is copied as a pair. Read singly, the second percent of "%%m"
            // would be taken with the "m" for an error text.
            if (p[0] == '%' && p[1] == '%') {
                fmt += "%%";
                ++p;
            } else if (p[0] == '%' && p[1] == 'm') {
                if (replaced) {
                    // The doubled percent makes vsnprintf print a plain "%m" here.
                    fmt += "%%m";
                } else {
                    for (const char* e = strerror(savedErrno); *e != '\0'; ++e) {
                        fmt += *e;
                        if (*e == '%') {
                            fmt += '%';
                        }
                    }
                    replaced = true;
                }
                ++p;
            } else {
                fmt += *p;
            }
        }
        // A longer message is cut to 8191 characters and the closing null.
        char text[8192];
        va_list args;
        va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // "%m" takes no argument, so replacing it in the format leaves the remaining conversions
        // in step with the arguments.
        vsnprintf(text, sizeof text, hasErrorText ? fmt.c_str() : format, args);
#pragma GCC diagnostic pop
        va_end(args);
        logger->write(level, text);
    } catch (...) {
        // Logging must never take its caller down.
    }
    // Reached after a written line and after a caught exception alike.
    errno = savedErrno;
}
