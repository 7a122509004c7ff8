/*
 * Keeps user variables per scope in memory and carries them over a restart in a text log, which is
 * appended to on each accepted change, replayed by recover() and rewritten compactly by
 * compressLog. A change goes into memory first and reaches the log only when its whole list was
 * accepted; the replay uses the same add and remove methods without the storing step, so it does
 * not append to the file it reads. Look-ups walk from a scope outward to the global one. m_varLock
 * guards the variables, m_logLock the log and m_folderLock the known account folders; init() must
 * come before other uses of the manager.
 */
#include "flow/WKVariableMgr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKUpdateManager.h"
#include "common/WKUpdateMsg.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionQueries.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKVariableMgr";
// The list names make a record readable, but the replay only skips past them to the "=": the scope
// in front decides where a variable goes.
const char* const kGlobalList = "QN_GLOBAL_VARIABLE_LIST";
const char* const kFlowList = "QN_FLOW_VARIABLE_LIST";
// Also the stem of the numbered files of the older layout and of the file a compression writes, so
// a change here hides existing logs from the recovery.
const char* const kLogName = "variable.log";
const char* const kUpdateSuffix = ".update";

// Serialises init() and cleanup(). Users of the manager do not take it: they load g_current, which
// is set once the instance is complete and cleared before it is destroyed.
Mutex g_lifeLock;
std::unique_ptr<WKVariableMgr> g_instance;
std::atomic<WKVariableMgr*> g_current{nullptr};

// How a job array's index list is checked when it refers to variables.
std::string replaceIndexReferences(const std::string& text, const std::string& replacement) {
    // A plain function, because it is registered as a callback in init(). It looks the manager up
    // at each call and so throws when none exists.
    return WKVariableMgr::getVariableMgr()->replaceReferences(text, replacement);
}

// Lives outside the instance, so that getVariableCleanupPeriod() answers even before init() and
// after cleanup().
std::atomic<int> g_variableCleanupPeriod{24};

[[noreturn]] void refuseDirectory(int code, const std::string& directory) {
    WKVariableMgrException error(code, 3);
    error << directory;
    error.log();
    throw error;
}

// Makes the directory when it is missing; it must then be a directory. The
// mode is set explicitly, so the process's file-creation mask, which other
// threads rely on, is never changed.
void createDir(const std::string& directory, mode_t mode, int code, const char* function) {
    // An existing directory makes mkdir fail and keeps its mode; whether it is usable is decided
    // by the stat below. Missing parents are not made, so callers create the work directory before
    // anything beneath it.
    if (mkdir(directory.c_str(), mode) == 0) {
        (void)chmod(directory.c_str(), mode);
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        logMessage(kSource, 9, "%s: Unable to obtain the mandatory variable directory %s", function,
                   directory.c_str());
        refuseDirectory(code, directory);
    }
}

// The work directory, or the exception of the step that needs it.
std::string workDirectory(int code, const char* function, const char* text) {
    // The text is used as a format and must hold exactly one "%s", which the function name fills.
    // An unset and an empty setting are treated alike.
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work) || work.empty()) {
        logMessage(kSource, 9, text, function);
        refuseDirectory(code, "QN_WORK_DIR");
    }
    return work;
}

// Brackets are allowed, so "A[1]" is a name while "1A", "A-B" and the empty text are not. Without
// "=", ";", blanks and braces in it, a name cannot break up a list, a record or a "#{...}"
// reference. The casts matter: the character tests are undefined for negative char values.
bool isValidVarName(const std::string& name) {
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

bool hasControl(const std::string& text) {
    for (char c : text) {
        if (iscntrl(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

// A line break in a value would end its log record early. Blanks and "=" are fine, since an entry
// is split at its first "=": "A=x=y" gives A the value "x=y".
bool isValidVarValue(const std::string& value) {
    return !hasControl(value);
}

// The first control character of a text as a user knows it; empty for none.
std::string controlName(const std::string& text) {
    for (unsigned char c : text) {
        // Tab and line breaks are tested first because they also lie below 0x20. The remaining
        // ones are shown by code, so byte 0x1b becomes "the control character 0x1B".
        if (c == '\t') {
            return "a tab";
        }
        if (c == '\n' || c == '\r') {
            return "a line break";
        }
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            snprintf(code, sizeof code, "%02X", c);
            return std::string("the control character 0x") + code;
        }
    }
    return std::string();
}

// A scope is written into a log record between two blanks: one holding a
// blank or a control character would forge another record.
bool isWritableScope(const std::string& scope) {
    return scope.find(' ') == std::string::npos && !hasControl(scope);
}

// The entries of a list in order, each up to the next ";"; the walk ends at an
// empty rest. The visitor answers false to stop it.
template <class Visit>
bool walkList(const std::string& list, Visit visit) {
    // For "A=1;B=2;" the entries are "A=1" (0 to 3) and "B=2" (4 to 7); then at is 8, the size,
    // and the walk ends, so a closing ";" adds no empty entry. In "A=1;;B=2" the visitor does get
    // an empty entry between the two. An empty list visits nothing and answers true.
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(';', at);
        std::string entry = list.substr(at, end == std::string::npos ? end : end - at);
        if (!visit(entry)) {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return true;
}

// The names of a list of assignments, without their values, for the log
// lines below the debug levels.
std::string namesOf(const std::string& list) {
    // "A=1;B=2" becomes "A;B". An entry without "=" is taken over whole, since there is no value
    // to leave out.
    std::string names;
    (void)walkList(list, [&](const std::string& entry) {
        if (!entry.empty()) {
            if (!names.empty()) {
                names += ";";
            }
            names += entry.substr(0, entry.find('='));
        }
        return true;
    });
    return names;
}

void logCatalogue(int code, int level, const char* function, const std::string& parameter) {
    WKI18NMsg msg(code, level);
    msg << parameter;
    logMessage(kSource, level, "%s: %s", function, msg.getText().c_str());
}

void logSystemCall(int level, const char* function, int line, const char* call) {
    WKI18NMsg msg(26015, level);
    msg << line << call;
    logMessage(kSource, level, "%s: %s", function, msg.getText().c_str());
}

// The instance id of a scope: its text before the first ":".
std::string instanceIdOf(const std::string& scope) {
    // "12:a:b" gives "12"; a scope without ":" is its own instance id. The clean-up decides by
    // this id, so all nested scopes of an instance are kept or dropped together.
    return scope.substr(0, scope.find(':'));
}

// Closes a C stream at the end of a scope unless it was closed before.
struct StreamCloser {
    void operator()(FILE* file) const {
        if (file != nullptr) {
            (void)fclose(file);
        }
    }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// Reads one whole line of any length, without its newline; false at the end.
bool readRecordLine(FILE* file, std::string& line) {
    // A line longer than the buffer arrives in several pieces that are joined until the newline
    // shows up. An empty line answers true with an empty text, and a last line without a newline
    // is still delivered, so only the true end of the file answers false.
    line.clear();
    char buffer[4096];
    bool any = false;
    while (fgets(buffer, sizeof buffer, file) != nullptr) {
        any = true;
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return any;
}

}  // namespace

WKVariableMgr::WKVariableMgr(const std::string& varCommDir, const std::string& variableDir)
    : m_varCommDir(varCommDir),
      m_variableDir(variableDir),
      m_logFile(variableDir + "/" + kLogName) {
    // The directory must exist by now: looking for numbered logs opens it when there is no plain
    // log, and throws when it cannot be opened.
    _getConFigParams();
    m_hasNumberedLogs = _detectNumberedLogs();
}

void WKVariableMgr::_getConFigParams() {
    std::string value;
    int period = 0;
    if (WKSettings::QN_VARIABLE_CLEANUP_PERIOD.readText(value)) {
        period = atoi(value.c_str());
    }
    // A missing setting, text that is no number, 0 and negative values all end up as 24; "48"
    // gives 48.
    g_variableCleanupPeriod.store(period > 0 ? period : 24);
    if (WKSettings::QN_MAX_VAR_SUBSTITUTIONS.readText(value)) {
        // A present value is taken as read; text that is no number reads as 0,
        // and 0 or less replaces nothing.
        m_maxVarSubstitutions = atoi(value.c_str());
    }
    bool empty = false;
    if (WKSettings::QN_DEFAULT_USER_VARIABLE_VALUE_IS_EMPTY.read(empty)) {
        m_defaultValueIsEmpty = empty;
    }
    logMessage(kSource, 7,
               "WKVariableMgr::_getConFigParams(): m_variableCleanupPeriod=<%d> "
               "m_defaultValueIsEmpty=<%s>",
               g_variableCleanupPeriod.load(), m_defaultValueIsEmpty ? "true" : "false");
}

// Sets up the directories, the instance and the callback in that order. A second call while an
// instance exists changes nothing, not even the settings. An exception from a directory step
// leaves no instance behind, so init() can be called again.
void WKVariableMgr::init() {
    MutexGuard guard(g_lifeLock);
    if (g_instance != nullptr) {
        return;
    }
    logMessage(kSource, 8, "WKVariableMgr::init: Entered...");
    const char* commFn = "WKVariableMgr::setVarCommDir";
    std::string work =
        workDirectory(24001, commFn, "%s: Unable to obtain mandatory Variable directory");
    createDir(work, 0755, 24001, commFn);
    // Only the daemon writes here: the variable files of its own account's
    // jobs, and a folder for each other account, that account's. A folder
    // that every account could write let one make the name of another's
    // file first, as a folder the daemon could not remove; one of an older
    // version, open to all (01777), is closed here.
    std::string varComm = work + "/var_comm";
    createDir(varComm, 0755, 24001, commFn);
    (void)chmod(varComm.c_str(), 0755);
    const char* dirFn = "WKVariableMgr::_getVariableDir";
    work = workDirectory(24003, dirFn, "%s: Unable to obtain mandatory variable directory");
    createDir(work, 0755, 24003, dirFn);
    std::string variableDir = work + "/variable";
    createDir(variableDir, 0755, 24003, dirFn);
    g_instance.reset(new WKVariableMgr(varComm, variableDir));
    // Published only after the constructor has finished, as other threads read this pointer
    // without the lock. The callback comes after it because it fetches the manager through this
    // pointer.
    g_current.store(g_instance.get());
    WKDefinitionQueries::setReplaceReferences(&replaceIndexReferences);
    logMessage(kSource, 8, "WKVariableMgr::init: Finished...");
}

// Never answers null: without an instance it throws. The pointer stays valid only until cleanup(),
// so nobody may keep using it beyond that.
WKVariableMgr* WKVariableMgr::getVariableMgr() {
    WKVariableMgr* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKVariableMgr::getVariableMgr", __LINE__);
    }
    return manager;
}

void WKVariableMgr::cleanup() {
    MutexGuard guard(g_lifeLock);
    if (g_instance == nullptr) {
        return;
    }
    logMessage(kSource, 8, "WKVariableMgr::cleanup: Entered...");
    // Taken down in the reverse order of init(): first the callback, then the public pointer, and
    // the object last, so that new calls no longer find an instance that is being destroyed.
    WKDefinitionQueries::setReplaceReferences(nullptr);
    g_current.store(nullptr);
    g_instance.reset();
    logMessage(kSource, 8, "WKVariableMgr::cleanup: Finished...");
}

// Replays the stored log through the normal change methods. It needs init() first and belongs
// before new changes, because a replayed record overwrites whatever the variable holds at that
// moment.
void WKVariableMgr::recover() {
    logMessage(kSource, 8, "WKVariableMgr::recover: Entered...");
    getVariableMgr()->_recover();
    logMessage(kSource, 8, "WKVariableMgr::recover: Finished...");
}

// Does no work of its own; it only throws when init() has not run.
void WKVariableMgr::startup() {
    (void)getVariableMgr();
}

int WKVariableMgr::getVariableCleanupPeriod() {
    return g_variableCleanupPeriod.load();
}

// Answers a copy made under the lock, so the caller can walk it while others change variables. A
// scope's variables lie in two stores, the table and the element marks, and both are merged here;
// an unknown scope gives an empty map.
WKVariableMgr::VariableMap WKVariableMgr::getVariableValues(const std::string& scope) {
    MutexGuard guard(m_varLock);
    auto found = m_scopes.find(scope);
    VariableMap variables = found == m_scopes.end() ? VariableMap() : found->second;
    m_elementVariables.addTo(scope, variables);
    return variables;
}

bool WKVariableMgr::holdsVariable(const std::string& scope, const std::string& name,
                                  const std::string& value) {
    MutexGuard guard(m_varLock);
    auto found = m_scopes.find(scope);
    if (found != m_scopes.end()) {
        auto held = found->second.find(name);
        if (held != found->second.end()) {
            // A variable found in the table is decided here, even when the value differs; the
            // marks are asked only for a name the table does not hold.
            return held->second == value;
        }
    }
    std::string marked;
    return !scope.empty() && m_elementVariables.find(scope, name, marked) && marked == value;
}

// Changes.

void WKVariableMgr::setVariable(const std::string& scope, const std::string& name,
                                const std::string& value) {
    // Keeps each variable in one of the two stores: when the marks accept it, the table's entry is
    // erased, otherwise a mark is removed and the table takes the value. Without this,
    // findInScope, which asks the table first, could answer an outdated value. The empty scope is
    // the global one and is never offered to the marks.
    MutexGuard guard(m_varLock);
    if (!scope.empty() && m_elementVariables.mark(scope, name, value)) {
        auto found = m_scopes.find(scope);
        if (found != m_scopes.end()) {
            found->second.erase(name);
        }
    } else {
        (void)m_elementVariables.unmark(scope, name);
        m_scopes[scope][name] = value;
    }
    WKUpdateMsg msg;
    static const std::string kGlobalTopic = "qn_globalvariables";
    static const std::string kScopeTopic = "qn_flowinstanceints";
    const std::string& topic = scope.empty() ? kGlobalTopic : kScopeTopic;
    // A start replays every variable of every instance through here: the
    // message is composed only when something reads it.
    if (WKUpdateManager::kReadsMessages) {
        if (scope.empty()) {
            msg.setValue("Name", name);
            msg.setValue("Value", value);
            msg.setValue("Operation", "Add");
        } else {
            // The message carries both the full scope and the instance it belongs to: for scope
            // "12:a" the Name is "12:a" and the Id is "12".
            msg.setValue("Name", scope);
            msg.setValue("Id", instanceIdOf(scope));
            msg.setValue("VarName", name);
            msg.setValue("VarValue", value);
            msg.setValue("Operation", "AddScopeVar");
        }
    }
    try {
        (void)WKUpdateManager::getUpdateManagerService()->sendUpdate(topic, msg);
    } catch (const WKException&) {
        // Without the update manager (a tool, a test) nobody listens.
    }
}

// Answers false only when neither store held the name, which removeVariables turns into a refusal
// of the list.
bool WKVariableMgr::eraseVariable(const std::string& scope, const std::string& name) {
    MutexGuard guard(m_varLock);
    auto found = m_scopes.find(scope);
    if (found != m_scopes.end() && found->second.erase(name) > 0) {
        return true;
    }
    bool emptied = false;
    if (!m_elementVariables.unmark(scope, name, &emptied)) {
        return false;
    }
    // A scope stays, empty, once its last variable is removed.
    if (emptied) {
        (void)m_scopes.try_emplace(scope);
    }
    return true;
}

// Applies the same tests as addVariables but changes nothing, and answers the name of the first
// entry that fails, or an empty text when all pass. For "A=1;2B=3" that is "2B". An entry without
// "=" is reported whole, and a missing name as two quotes, so that an empty answer can only mean
// no fault.
std::string WKVariableMgr::faultyEntry(const std::string& list, std::string* control) {
    std::string fault;
    (void)walkList(list, [&](const std::string& entry) {
        size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        if (equals != std::string::npos && isValidVarName(name) &&
            isValidVarValue(entry.substr(equals + 1))) {
            return true;
        }
        // A tab typed into a value is invisible in the entry's name: the
        // character is named, though the value itself is never shown.
        if (control != nullptr && equals != std::string::npos && isValidVarName(name)) {
            *control = controlName(entry.substr(equals + 1));
        }
        fault = name.empty() ? std::string("\"\"") : name;
        // The name goes into a message, where a raw control character could break the line.
        for (char& c : fault) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                c = '?';
            }
        }
        return false;
    });
    return fault;
}

WKI18NMsg WKVariableMgr::entryFault(const std::string& entry, const std::string& control) {
    // An empty control text means that the name or the missing "=" was at fault; otherwise the
    // value was, and the message also tells which character it held.
    if (control.empty()) {
        return WKI18NMsg(2078, 3) << entry;
    }
    return WKI18NMsg(26515, 3) << entry << control;
}

WKCommonException WKVariableMgr::listRefused(int code, const std::string& list) {
    WKCommonException refusal(code, 3);
    // Code 51 stands for a refused list of assignments, so the faulty entry is searched for. With
    // other codes the list is taken as plain names and shown whole, with control characters
    // replaced.
    if (code == 51) {
        std::string control;
        std::string entry = faultyEntry(list, &control);
        if (!entry.empty()) {
            refusal.addNested(entryFault(entry, control));
        }
    } else {
        // The names only ever hold a control character by mistake.
        std::string names = list;
        for (char& c : names) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                c = '?';
            }
        }
        refusal.addNested(WKI18NMsg(26266, 3) << names);
    }
    return refusal;
}

// Sets the entries in order and stops at the first bad one; entries before it have been set by
// then. An empty list is accepted without effect, but an empty entry between two ";" is refused
// because it has no "=".
bool WKVariableMgr::addVariables(const std::string& scope, const std::string& list) {
    static const char* const kFn = "WKVariableMgr::addVariables";
    if (!isWritableScope(scope)) {
        logMessage(kSource, 4, "%s: a scope holding a blank or a control character is refused",
                   kFn);
        return false;
    }
    // Records write the global scope as "0" because an empty text could not be parsed back, while
    // the table keeps it under the empty key. Both spellings are accepted here.
    const std::string key = scope == "0" ? std::string() : scope;
    return walkList(list, [&](const std::string& entry) {
        size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        bool nameOk = equals != std::string::npos && isValidVarName(name);
        if (equals != std::string::npos && !nameOk) {
            logCatalogue(26275, 3, kFn, name);
        }
        // Worked out in steps so that the log says what was wrong: a bad name is logged as it
        // stands, a bad value only as "NAME=...". Each failure then ends in the common refusal
        // below.
        bool valueOk = nameOk && isValidVarValue(value);
        if (nameOk && !valueOk) {
            // The name only: the value may be a secret.
            logCatalogue(26275, 3, kFn, name + "=...");
        }
        if (!valueOk) {
            logCatalogue(26283, 4, kFn, name);
            return false;
        }
        setVariable(key, name, value);
        return true;
    });
}

// Here the list holds names only, as in "A;B". The walk stops at the first name that is not set in
// exactly this scope; parent scopes are not searched.
bool WKVariableMgr::removeVariables(const std::string& scope, const std::string& list) {
    static const char* const kFn = "WKVariableMgr::removeVariables";
    if (!isWritableScope(scope)) {
        logMessage(kSource, 4, "%s: a scope holding a blank or a control character is refused",
                   kFn);
        return false;
    }
    const std::string key = scope == "0" ? std::string() : scope;
    return walkList(list, [&](const std::string& name) {
        if (!eraseVariable(key, name)) {
            logCatalogue(26354, 4, kFn, hasControl(name) ? std::string("?") : name);
            return false;
        }
        return true;
    });
}

// Scope "7" with the list "A=1" gives "7 QN_FLOW_VARIABLE_LIST=A=1", and the empty scope gives "0
// QN_GLOBAL_VARIABLE_LIST=A=1". The first blank and the first "=" after it are what the replay
// splits at, so this form and getVariablesFromStorage must change together.
std::string WKVariableMgr::makeRecord(const std::string& scope, const std::string& list) {
    if (scope.empty()) {
        return std::string("0 ") + kGlobalList + "=" + list;
    }
    return scope + " " + kFlowList + "=" + list;
}

void WKVariableMgr::_writeHistory(const std::string& scope, const std::string& list,
                                  const WKUser& user, bool adding) {
    // Changes by a user without a name leave no history, and neither do changes in a process that
    // has no history log.
    if (user.getName().empty() || !WKHistoryLogBase::exists()) {
        return;
    }
    bool global = scope.empty();
    std::string action = std::string(adding ? "Add " : "Remove ") +
                         (global ? "global variables " : "user variables ") + list;
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(global ? WKHistoryRecord::DAEMON : WKHistoryRecord::FLOW, user.toString(),
                        global ? "daemon" : scope, action, ""));
}

// The order matters: addVariables also checks the scope and the list, so nothing unchecked gets
// into the history or the log. False can therefore mean two things, a refused list or a change
// that is in memory but could not be stored; the logged message tells which.
bool WKVariableMgr::addAndStoreVariables(const std::string& scope, const std::string& list,
                                         const WKUser& user) {
    static const char* const kFn = "WKVariableMgr::addAndStoreVariables";
    if (!addVariables(scope, list)) {
        // The names only: the values may be secrets, shown at a debug level.
        logCatalogue(26148, 4, kFn, namesOf(list));
        logMessage(kSource, 8, "%s: refused list <%s> in scope <%s>", kFn, list.c_str(),
                   scope.c_str());
        return false;
    }
    _writeHistory(scope, list, user, true);
    if (!storeVariables(makeRecord(scope, list), "add")) {
        logCatalogue(26265, 4, kFn, namesOf(list));
        return false;
    }
    return true;
}

// Mirrors addAndStoreVariables: first memory, then history, then a "remove" record that undoes the
// earlier "add" at the next replay.
bool WKVariableMgr::removeAndEraseVariables(const std::string& scope, const std::string& list,
                                            const WKUser& user) {
    static const char* const kFn = "WKVariableMgr::removeAndEraseVariables";
    if (!removeVariables(scope, list)) {
        logCatalogue(26266, 4, kFn, hasControl(list) ? std::string("?") : list);
        return false;
    }
    _writeHistory(scope, list, user, false);
    if (!storeVariables(makeRecord(scope, list), "remove")) {
        logCatalogue(26273, 4, kFn, list);
        return false;
    }
    return true;
}

// The log.

bool WKVariableMgr::writeVariable(const std::string& record, const std::string& action,
                                  FILE* file) {
    // The action comes first and the newline ends the record, so a finished line reads like "add 7
    // QN_FLOW_VARIABLE_LIST=A=1".
    std::string line = action + " " + record + "\n";
    if (fwrite(line.data(), 1, line.size(), file) != line.size()) {
        logSystemCall(3, "WKVariableMgr::writeVariable", __LINE__, "fwrite()");
        return false;
    }
    return true;
}

bool WKVariableMgr::storeVariables(const std::string& record, const std::string& action) {
    static const char* const kFn = "WKVariableMgr::storeVariables";
    // The log is opened by name under the lock for each record. Hence a record that had to wait
    // for a compression goes into the new file and not into the one it replaced.
    MutexGuard guard(m_logLock);
    FILE* file = fopen(m_logFile.c_str(), "ae");
    if (file == nullptr) {
        logMessage(kSource, 7, "%s: cannot open %s for appending: %m", kFn, m_logFile.c_str());
        return false;
    }
    bool written = writeVariable(record, action, file);
    // Buffered data may reach the file only at this point, so a failed close counts as a failed
    // store even when the write itself went well.
    if (fclose(file) != 0) {
        logSystemCall(3, kFn, __LINE__, "fclose()");
        return false;
    }
    return written;
}

// Finds the lowest and highest number among the files "variable.log.N"; with .3 and .5 present it
// gives 3 and 5. Gaps are not reported, and a directory without such files gives 1 and 1, so
// callers must still check that a file exists.
void WKVariableMgr::_getFileIndex(long& low, long& high) {
    static const char* const kFn = "WKVariableMgr::_getFileIndex";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(m_variableDir.c_str()), &closedir);
    if (dir == nullptr) {
        logMessage(kSource, 9, "%s: Unable to scan variable directory %s: %m, exited", kFn,
                   m_variableDir.c_str());
        refuseDirectory(24002, m_variableDir);
    }
    const std::string prefix = std::string(kLogName) + ".";
    low = 0;
    high = 0;
    while (struct dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        long number = strtol(name.c_str() + prefix.size(), nullptr, 10);
        // A suffix that does not start with a number reads as 0, which keeps "variable.log.update"
        // out of the range.
        if (number <= 0) {
            continue;
        }
        low = low == 0 ? number : std::min(low, number);
        high = std::max(high, number);
    }
    if (high == 0) {
        low = high = 1;
    }
    logMessage(kSource, 8, "%s: <%ld - %ld>, finished", kFn, low, high);
}

bool WKVariableMgr::_detectNumberedLogs() {
    // A plain log takes precedence: when it exists, numbered files are left alone.
    if (WKFile::isRegularFile(m_logFile)) {
        return false;
    }
    long low = 0;
    long high = 0;
    _getFileIndex(low, high);
    // Two different numbers prove that files exist. With low equal to high the number may be the
    // default 1, so the file itself is looked for.
    return high > low || WKFile::isRegularFile(m_logFile + "." + std::to_string(high));
}

void WKVariableMgr::_recover() {
    static const char* const kFn = "WKVariableMgr::_recover";
    if (m_hasNumberedLogs) {
        long low = 0;
        long high = 0;
        _getFileIndex(low, high);
        // The older layout started a new file now and then and left the first
        // ones empty: the replay begins at the first that holds a record.
        long start = low;
        for (long n = low; n <= high; ++n) {
            Stream file(fopen((m_logFile + "." + std::to_string(n)).c_str(), "re"));
            // A gap or an unreadable file before the first record was found makes the replay start
            // at the lowest number, so that no file is passed over.
            if (file == nullptr) {
                start = low;
                break;
            }
            std::string first;
            if (readRecordLine(file.get(), first) && !first.empty()) {
                start = n;
                break;
            }
        }
        // The files are replayed in rising order because later records override or remove what
        // earlier ones set. A file that cannot be read does not stop the rest.
        for (long n = start; n <= high; ++n) {
            if (!getVariablesFromStorage(m_logFile + "." + std::to_string(n))) {
                logMessage(kSource, 7, "%s: Failed To Retrieve Variables From Storage.", kFn);
            }
        }
        // Removed only after the whole range was replayed. A file that is already gone, such as a
        // gap in the numbers, is no error.
        for (long n = start; n <= high; ++n) {
            std::string path = m_logFile + "." + std::to_string(n);
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                logSystemCall(3, kFn, __LINE__, ("unlink() " + path).c_str());
            }
        }
        return;
    }
    if (WKFile::isRegularFile(m_logFile)) {
        (void)getVariablesFromStorage(m_logFile);
        return;
    }
    // A compression that wrote its file but did not move it in place.
    std::string update = m_logFile + kUpdateSuffix;
    // Used only when the plain log is missing, since a log that is in place counts as the valid
    // one.
    if (WKFile::isRegularFile(update)) {
        (void)getVariablesFromStorage(update);
    }
}

// Applies each record of one log file in order. True means that the file could be read, not that
// every record was accepted: damaged or refused ones are logged and passed over.
bool WKVariableMgr::getVariablesFromStorage(const std::string& path) {
    static const char* const kFn = "WKVariableMgr::getVariablesFromStorage";
    Stream file(fopen(path.c_str(), "re"));
    if (file == nullptr) {
        logMessage(kSource, 9, "%s: cannot open %s for rt", kFn, path.c_str());
        return false;
    }
    long recovered = 0;
    long lineNumber = 0;
    std::string line;
    while (readRecordLine(file.get(), line)) {
        ++lineNumber;
        // In "add 12:a QN_FLOW_VARIABLE_LIST=X=1;Y=2" the action is "add", the scope "12:a", and
        // the list starts after the first "=" behind the scope: "X=1;Y=2". Later "=" signs belong
        // to the assignments. This split is why a scope must not hold a blank.
        size_t blank = line.find(' ');
        std::string action = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        // The scope up to the next blank, the list name up to "=", the list.
        size_t scopeEnd = rest.size() > 1 ? rest.find(' ') : std::string::npos;
        size_t equals = scopeEnd == std::string::npos ? scopeEnd : rest.find('=', scopeEnd + 1);
        if (equals == std::string::npos) {
            // One damaged line (a write cut short, a hand edit) costs only
            // itself: the records after it are still the truth.
            logMessage(kSource, 4, "%s: line %ld of %s is no variable record; skipped", kFn,
                       lineNumber, path.c_str());
            continue;
        }
        std::string scope = rest.substr(0, scopeEnd);
        std::string list = rest.substr(equals + 1);
        bool failed = false;
        if (action == "add") {
            // Not addAndStoreVariables, which would append to the log during its own replay.
            if (!addVariables(scope, list)) {
                logCatalogue(26148, 4, kFn, namesOf(list));
                failed = true;
            }
        } else if (action == "remove") {
            if (!removeVariables(scope, list)) {
                logCatalogue(26266, 4, kFn, list);
                failed = true;
            }
        }
        if (!failed && ++recovered % 1000 == 0) {
            logMessage(kSource, 6, "%s: Recovered %ld variable log entries.", kFn, recovered);
        }
    }
    // release() takes the stream away from its owner; otherwise it would be closed a second time
    // at the end of the method.
    if (fclose(file.release()) != 0) {
        logSystemCall(4, kFn, __LINE__, "fclose()");
    }
    return true;
}

bool WKVariableMgr::_writeScope(FILE* file, const std::string& scope,
                                const VariableMap& variables) {
    static const char* const kFn = "WKVariableMgr::compressLog";
    bool written = true;
    // Global variables get one record each, while any other scope is packed into a single one, as
    // in "add 7 QN_FLOW_VARIABLE_LIST=A=1;B=2;". A scope without variables gives a record with an
    // empty list, which replays without setting anything.
    if (scope.empty()) {
        for (const auto& variable : variables) {
            std::string list = variable.first + "=" + variable.second;
            if (!writeVariable(makeRecord(scope, list), "add", file)) {
                logCatalogue(26265, 4, kFn, variable.first);
                written = false;
            }
        }
        return written;
    }
    std::string list;
    for (const auto& variable : variables) {
        list += variable.first + "=" + variable.second + ";";
    }
    if (!writeVariable(makeRecord(scope, list), "add", file)) {
        logCatalogue(26265, 4, kFn, namesOf(list));
        written = false;
    }
    return written;
}

// A null set drops nothing and only rewrites the log. With the ids {5}, keepListed false drops
// instance 5 and keeps 6, while keepListed true keeps 5 and drops 6.
void WKVariableMgr::compressLog(const std::set<std::string>* ids, bool keepListed) {
    if (ids == nullptr) {
        _compressLog(nullptr);
        return;
    }
    const ScopeDrop drops = [ids, keepListed](const std::string& id) {
        return (ids->count(id) > 0) != keepListed;
    };
    _compressLog(&drops);
}

void WKVariableMgr::compressLog(const ScopeDrop& drops) {
    _compressLog(&drops);
}

// Writes the current state to a side file and moves it over the log, so the long chain of add and
// remove records shrinks to what is still set. Dropped scopes leave memory only after the file was
// written.
void WKVariableMgr::_compressLog(const ScopeDrop* drops) {
    static const char* const kFn = "WKVariableMgr::compressLog";
    if (drops != nullptr) {
        logMessage(kSource, 6, "%s: Clean up variables for cleaned up flow instances", kFn);
    }
    // Whether the compression drops the scope.
    auto isDropped = [drops](const std::string& scope) {
        // The global scope belongs to no instance and is never dropped.
        return drops != nullptr && !scope.empty() && (*drops)(instanceIdOf(scope));
    };
    // Both locks are held to the end, so no variable changes and no record is appended between the
    // rewriting and the move. Code that needs both must take them in this order, or two threads
    // could block each other.
    MutexGuard scopes(m_varLock);
    MutexGuard log(m_logLock);
    const std::string update = m_logFile + kUpdateSuffix;
    FILE* file = fopen(update.c_str(), "we");
    if (file == nullptr) {
        logCatalogue(26021, 3, kFn, update);
        return;
    }
    std::vector<std::string> dropped;
    long droppedCount = 0;
    long walked = 0;
    // One scope as the log keeps it: answers whether it stays.
    auto rewrite = [&](const std::string& scope, const VariableMap& variables) {
        // The count includes dropped scopes, as the closing message sets the dropped ones against
        // all those walked.
        long count = walked++;
        if (drops != nullptr && !scope.empty()) {
            std::string id = instanceIdOf(scope);
            if (isDropped(scope)) {
                logMessage(kSource, 10,
                           "%s: Found variable scope <%s> to be cleaned up for flow instance <%s>",
                           kFn, scope.c_str(), id.c_str());
                ++droppedCount;
                return false;
            }
            logMessage(kSource, 10, "%s: Store variables of scope <%s> for flow instance <%s>", kFn,
                       scope.c_str(), id.c_str());
        }
        (void)_writeScope(file, scope, variables);
        if (count % 1000 == 0) {
            logMessage(kSource, 6, "%s: Compressing <%ld> variable log entries.", kFn, count);
        }
        return true;
    };
    // The scopes of the table and those that hold marks, merged in the order
    // of their texts; a scope in both is written once with all it holds.
    auto table = m_scopes.begin();
    // Serves table scopes that hold no marks, so there is nothing to merge in. A dropped one is
    // only noted: erasing it here would invalidate the iterator that is about to move on.
    auto rewriteTable = [&] {
        if (!rewrite(table->first, table->second)) {
            dropped.push_back(table->first);
        }
        ++table;
    };
    // With "", "1" and "3" in the table and marks in "1" and "2", this writes "" and "1" (merged)
    // at the first mark and "2" at the second; "3" is left to the loop below. It relies on both
    // sides coming in the same rising order, otherwise a scope would be written twice.
    m_elementVariables.forEachScope([&](const std::string& scope) {
        while (table != m_scopes.end() && table->first < scope) {
            rewriteTable();
        }
        VariableMap variables;
        bool inTable = table != m_scopes.end() && table->first == scope;
        if (inTable) {
            variables = table->second;
        }
        m_elementVariables.addTo(scope, variables);
        // A scope that lives only in the marks is not noted here, since dropScopes removes it
        // later by the same test.
        if (!rewrite(scope, variables) && inTable) {
            dropped.push_back(scope);
        }
        if (inTable) {
            ++table;
        }
    });
    while (table != m_scopes.end()) {
        rewriteTable();
    }
    // A failed close can mean that the side file is incomplete. Returning here leaves the old log
    // in place and all scopes in memory.
    if (fclose(file) != 0) {
        logSystemCall(3, kFn, __LINE__, "fclose()");
        return;
    }
    if (WKFile::renameFile(update, m_logFile, false) != 0) {
        WKI18NMsg msg(26017, 3);
        msg << update << m_logFile;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
    }
    if (drops != nullptr) {
        for (const std::string& scope : dropped) {
            logMessage(kSource, 10, "%s: erase variable scope <%s>", kFn, scope.c_str());
            m_scopes.erase(scope);
        }
        m_elementVariables.dropScopes(isDropped);
        logMessage(kSource, 6, "%s: Cleaned up %ld out of %ld entries from the variable log.", kFn,
                   droppedCount, walked);
    }
    logMessage(kSource, 8, "%s: finished", kFn);
}

// Variable files of jobs.

namespace {

// Whether the name is one an account can have: letters, digits, ".", "_"
// and "-", neither "." nor "-" first.
bool isPlainAccountName(const std::string& name) {
    // Since the name becomes one part of a path, "/" is excluded by the character test below and
    // ".." by the test of the first character.
    if (name.empty() || name.size() > 32 || name[0] == '.' || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

// Whether the file's owner may hand variables to the daemon: the daemon's own
// user, or the user the job ran as.
bool isTrustedOwner(uid_t owner, const std::string& jobUser) {
    if (owner == geteuid()) {
        return true;
    }
    // Without a job user only the daemon's own files are accepted.
    if (jobUser.empty()) {
        return false;
    }
    const WKUser account(jobUser, true, false);
    return account.isValid() && account.getUid() == static_cast<int>(owner);
}

// Closes a descriptor at the end of a scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            (void)close(fd);
        }
    }
};

}  // namespace

// For a root daemon, user "bob" gets the folder "bob" below the common directory. In all other
// cases the common directory itself is the answer, which makeVarFile reads as a sign that no
// account folder is needed.
std::string WKVariableMgr::getVarCommDir(const std::string& jobUser) const {
    // Only a daemon that is root runs jobs as other accounts. A name that is
    // no plain account name (no job runs as one) gets no folder of its own:
    // it must not lead out of var_comm.
    if (getuid() != 0 || jobUser == "root" || !isPlainAccountName(jobUser)) {
        return m_varCommDir;
    }
    return m_varCommDir + "/" + jobUser;
}

// Renames what stands in the way, within its own directory. Time, process id and a running number
// keep the new names apart, and RENAME_NOREPLACE makes the call fail when one exists all the same,
// so nothing is overwritten.
bool WKVariableMgr::moveAside(const std::string& path) const {
    static const char* const kFn = "WKVariableMgr::moveAside";
    static std::atomic<unsigned> moved{0};
    // "@" begins no job's file ("flowvar." ...) and is in no account's name.
    const std::string aside = path.substr(0, path.rfind('/') + 1) + "@aside." +
                              std::to_string(static_cast<long>(time(nullptr))) + "." +
                              std::to_string(static_cast<long>(getpid())) + "." +
                              std::to_string(moved.fetch_add(1));
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        logSystemCall(3, kFn, __LINE__, "rename()");
        return false;
    }
    logMessage(kSource, 4, "%s: <%s> was there before the job: moved to <%s>", kFn, path.c_str(),
               aside.c_str());
    return true;
}

bool WKVariableMgr::makeAccountFolder(const std::string& folder, uid_t uid, gid_t gid) const {
    static const char* const kFn = "WKVariableMgr::makeAccountFolder";
    MutexGuard guard(m_folderLock);
    // Folders set up before are remembered, which spares the system calls for each further file of
    // the account. The memo does not notice a folder that was deleted since; makeVarFile handles
    // that case.
    if (m_accountFolders.count(folder) != 0) {
        return true;
    }
    // Only the daemon makes anything in var_comm: what another account made
    // under the name lies there from a version that let every account write
    // it, and goes aside once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            logSystemCall(3, kFn, __LINE__, "mkdir()");
            return false;
        }
        // O_DIRECTORY and O_NOFOLLOW make the open fail for a plain file or a symbolic link under
        // this name, which then goes aside like a folder of a foreign owner. Owner and mode are
        // checked and changed through the descriptor, so they concern the very folder that was
        // opened.
        Descriptor made{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        struct stat info {};
        if (made.fd < 0 || fstat(made.fd, &info) != 0 ||
            (info.st_uid != uid && info.st_uid != geteuid())) {
            if (!moveAside(folder)) {
                return false;
            }
            // The second round makes the folder anew under the freed name. If that one does not
            // pass either, the method gives up.
            continue;
        }
        // A folder just made belongs to the daemon and is handed to the account here; one that
        // already has the right owner and group is left as it is.
        if ((info.st_uid != uid || info.st_gid != gid) && fchown(made.fd, uid, gid) != 0) {
            logSystemCall(3, kFn, __LINE__, "fchown()");
            return false;
        }
        if ((info.st_mode & 07777) != 0700 && fchmod(made.fd, 0700) != 0) {
            logSystemCall(3, kFn, __LINE__, "fchmod()");
            return false;
        }
        // Remembered only once owner and mode are right, so a failed attempt is checked again in
        // full.
        m_accountFolders.insert(folder);
        return true;
    }
    return false;
}

// Prepares the file into which a job writes its variables, owned by the job's account and open to
// nobody else. True means that such a file is there, newly made or already fitting. Only a root
// daemon can give it to another account; otherwise it stays with the daemon's user.
bool WKVariableMgr::makeVarFile(const std::string& path, const std::string& jobUser) const {
    static const char* const kFn = "WKVariableMgr::makeVarFile";
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0 && !jobUser.empty()) {
        // Through the identity's look-up: a submission's memo answers the
        // three files of a job with one look-up of the account.
        const WKUser account(jobUser, true, false);
        if (!account.isValid() || account.getUid() < 0) {
            logMessage(kSource, 3, "%s: no account %s for the variable file <%s>", kFn,
                       jobUser.c_str(), path.c_str());
            return false;
        }
        uid = static_cast<uid_t>(account.getUid());
        gid = static_cast<gid_t>(account.getGid());
    }
    const std::string folder = getVarCommDir(jobUser);
    // The slash is part of the comparison, so that a folder "bob" does not match a path below
    // "bobby".
    const bool accountFolder =
        folder != m_varCommDir && path.compare(0, folder.size() + 1, folder + "/") == 0;
    if (accountFolder && !makeAccountFolder(folder, uid, gid)) {
        return false;
    }
    // Only the account itself can make the name again, in its own folder,
    // between a removal and the next try; a few tries outlast any honest
    // collision.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Descriptor made{
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (made.fd >= 0) {
            // A daemon that is not root may fail to change the owner, and then the file simply
            // stays its own. For root the failure counts: the file is removed, as the job could
            // not write to it.
            if (fchown(made.fd, uid, gid) != 0 && geteuid() == 0) {
                logSystemCall(3, kFn, __LINE__, "fchown()");
                (void)unlink(path.c_str());
                return false;
            }
            return true;
        }
        if (errno == ENOENT && accountFolder) {
            // The folder was taken away since it was made: made again.
            {
                // The memo entry has to go first, since makeAccountFolder would otherwise answer
                // true without making anything. The guard ends with its block because that method
                // takes the same lock.
                MutexGuard guard(m_folderLock);
                m_accountFolders.erase(folder);
            }
            if (!makeAccountFolder(folder, uid, gid)) {
                return false;
            }
            continue;
        }
        if (errno != EEXIST) {
            logSystemCall(3, kFn, __LINE__, "open()");
            return false;
        }
        Descriptor there{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        struct stat info {};
        // An existing file is kept only when it is regular, has a single name, belongs to the
        // right user and gives group and others no rights: mode 0600 passes, while 0640 leaves 040
        // after the mask and fails. O_NONBLOCK keeps the open from waiting on a pipe.
        if (there.fd >= 0 && fstat(there.fd, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_nlink == 1 && info.st_uid == uid && (info.st_mode & 077) == 0) {
            return true;
        }
        if (unlink(path.c_str()) == 0) {
            logMessage(kSource, 4, "%s: <%s> was there before the job: removed", kFn, path.c_str());
        } else if (errno == EISDIR) {
            // A folder under the name cannot be removed as a file is: it goes
            // aside, whatever it holds.
            if (!moveAside(path)) {
                return false;
            }
        } else if (errno != ENOENT) {
            logSystemCall(3, kFn, __LINE__, "unlink()");
            return false;
        }
    }
    logMessage(kSource, 3, "%s: <%s> is made again by another as soon as it is removed", kFn,
               path.c_str());
    return false;
}

// Takes the assignments a job left in its file, one list per line, and then removes the file so
// that they are not taken twice. A file that is missing is no error. A refused file is logged and
// stays where it is.
void WKVariableMgr::processVarFile(const std::string& scope, const std::string& path,
                                   const std::string& jobUser) {
    static const char* const kFn = "WKVariableMgr::processVarFile";
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return;
    }
    // The file made for the job, which the job left empty: nothing to take,
    // nothing to open and read.
    if (S_ISREG(info.st_mode) && info.st_size == 0 && info.st_nlink == 1 &&
        isTrustedOwner(info.st_uid, jobUser)) {
        if (unlink(path.c_str()) != 0) {
            logSystemCall(3, kFn, __LINE__, "unlink()");
        }
        return;
    }
    // Every refusal gives the same catalogue message, with the exact reason at a separate level.
    auto refuse = [&](const char* why) {
        logCatalogue(26021, 3, kFn, path);
        logMessage(kSource, 7, "%s: variable file <%s> not taken: %s", kFn, path.c_str(), why);
    };
    // Everything is checked on the descriptor opened: a name swapped between
    // a check and the open cannot slip another file in.
    Descriptor file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        refuse(S_ISLNK(info.st_mode) ? "a symbolic link" : "it cannot be opened");
        return;
    }
    // Fills info anew from the descriptor; the earlier lstat values served only the shortcut for
    // empty files and the wording for a link.
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        refuse("not a regular file");
        return;
    }
    if (info.st_nlink != 1) {
        refuse("it has more than one link");
        return;
    }
    if (info.st_size > kMaxVarFileSize) {
        refuse("larger than 1 MiB");
        return;
    }
    if (!isTrustedOwner(info.st_uid, jobUser)) {
        refuse("owned by neither the daemon's user nor the job's");
        return;
    }
    std::string text;
    char buffer[8192];
    ssize_t got = 0;
    // The file can grow after its size was checked, so the reading itself stops soon after the
    // limit and the text is cut to it below.
    while ((got = read(file.fd, buffer, sizeof buffer)) > 0 &&
           text.size() <= static_cast<size_t>(kMaxVarFileSize)) {
        text.append(buffer, static_cast<size_t>(got));
    }
    text.resize(std::min(text.size(), static_cast<size_t>(kMaxVarFileSize)));
    logMessage(kSource, 9, "%s: Processing scope <%s>, file <%s>", kFn, scope.c_str(),
               path.c_str());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        // The last line may lack a newline; setting the position to the size then ends the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        WKUtils::trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A line may be quoted as a whole: "A=1;B=2" in quotes is taken as the two assignments.
        // The size test keeps a single quote character from counting as both ends. A refused line
        // does not stop the ones after it.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
            line = line.substr(1, line.size() - 2);
        }
        (void)addAndStoreVariables(scope, line, WKUser());
    }
    if (unlink(path.c_str()) != 0) {
        logSystemCall(3, kFn, __LINE__, "unlink()");
    }
}

std::string WKVariableMgr::replaceReferences(const std::string& text,
                                             const std::string& replacement) const {
    std::string result = text;
    if (result.empty()) {
        return result;
    }
    // Works from right to left: with the replacement "1", "a#{X}b#{Y}" first becomes "a#{X}b1" and
    // then "a1b1". The search goes on left of the last hit, so inserted text is not scanned again,
    // and in "#{A#{B}}" the inner reference is replaced before the outer one.
    size_t searchPos = result.size() - 1;
    for (int count = 0; count < m_maxVarSubstitutions; ++count) {
        size_t open = result.rfind("#{", searchPos);
        if (open == std::string::npos) {
            break;
        }
        size_t close = result.find('}', open + 2);
        if (close == std::string::npos) {
            break;
        }
        result = result.substr(0, open) + replacement + result.substr(close + 1);
        // At position 0 nothing is left to search, and subtracting 1 from the unsigned value would
        // wrap around to a search of the whole text.
        if (open == 0) {
            break;
        }
        searchPos = open - 1;
    }
    return result;
}

// Turns a list of input assignments into stored variables of the scope. References in a name are
// resolved at once, while those in a value are stored as written and resolved when the variable is
// used.
void WKVariableMgr::processInputVars(bool noOverwrite, const std::string& scope,
                                     const std::string& list) {
    static const char* const kFn = "WKVariableMgr::processInputVars";
    if (list.empty()) {
        return;
    }
    std::list<std::string> entries;
    WKUtils::splitAtChar(list, ';', entries);
    for (const std::string& entry : entries) {
        size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string written = entry.substr(0, equals);
        std::string name;
        std::list<std::string> missing;
        if (substituteVariables(scope, written, name, missing, written, false, false, true) !=
            kResolved) {
            continue;
        }
        std::string current;
        // An existing value also counts when it comes from a parent scope, but not when it is
        // global, as the last argument shuts the global scope out. A value that is set but cannot
        // be resolved is overwritten.
        if (noOverwrite && getVariableValue(scope, name, current, name, true) == kResolved) {
            continue;
        }
        std::string assignment = name + "=" + entry.substr(equals + 1) + ";";
        if (addAndStoreVariables(scope, assignment, WKUser())) {
            logMessage(kSource, 10, "%s: Set input vars %s as user vars in scope %s", kFn,
                       assignment.c_str(), scope.c_str());
        }
    }
}

// Strips one level: "12:a:b[3]" becomes "12:a:b", then "12:a", then "12", and then the answer is
// false with the text unchanged. The step from there to the global scope is left to the caller.
bool WKVariableMgr::getParentScope(std::string& scope) {
    if (scope.size() > 1) {
        for (const char* pair : {"()", "[]"}) {
            if (scope.back() == pair[1]) {
                size_t open = scope.rfind(pair[0]);
                // The bracket must not be the first character, or the parent would be the empty
                // text, which means the global scope.
                if (open != std::string::npos && open > 0) {
                    scope.erase(open);
                    return true;
                }
            }
        }
    }
    size_t colon = scope.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    scope.erase(colon);
    return true;
}

// Looks in this one scope only and takes no lock, so the caller must hold m_varLock. When nothing
// is found in the table, the marks are asked, except for the global scope.
bool WKVariableMgr::findInScope(const std::string& scope, const std::string& name,
                                std::string& value) {
    auto found = m_scopes.find(scope);
    if (found != m_scopes.end()) {
        auto variable = found->second.find(name);
        if (variable != found->second.end()) {
            value = variable->second;
            return true;
        }
    }
    return !scope.empty() && m_elementVariables.find(scope, name, value);
}

int WKVariableMgr::getVariableValue(const std::string& scope, const std::string& name,
                                    std::string& value, const std::string& originText,
                                    bool noGlobal) {
    int depth = 0;
    return _getVariableValue(scope, name, value, originText, depth, noGlobal);
}

int WKVariableMgr::substituteVariables(const std::string& scope, const std::string& text,
                                       std::string& result, std::list<std::string>& missing,
                                       const std::string& originText, bool checkRestricted,
                                       bool quoteEmpty, bool keepUnresolved) {
    // The elements of a job array's range share the array's variables.
    std::string base = scope.substr(0, scope.rfind('%'));
    // One counter serves the whole call and is passed on by reference through all nested look-ups.
    // The scope used is the part before the last "%", so "12:a%3" looks up in "12:a".
    int depth = 0;
    return _substituteVariables(base, text, result, missing, originText, depth, checkRestricted,
                                quoteEmpty, keepUnresolved);
}

int WKVariableMgr::_substituteVariables(const std::string& scope, const std::string& text,
                                        std::string& result, std::list<std::string>& missing,
                                        const std::string& originText, int& depth,
                                        bool checkRestricted, bool quoteEmpty,
                                        bool keepUnresolved) {
    static const char* const kFn = "WKVariableMgr::_substituteVariables";
    // Replaces the references from right to left, so that inner ones are done before those around
    // them. Each value arrives fully resolved, and the search then moves left of it, so what was
    // inserted is not scanned again.
    result = text;
    size_t missingBefore = missing.size();
    int lastFailure = kNotFound;
    // Signed: the scan ends when it has passed the first character.
    long searchPos = static_cast<long>(result.size()) - 1;
    for (int count = 0; count < m_maxVarSubstitutions && searchPos >= 0;) {
        size_t open = result.rfind("#{", static_cast<size_t>(searchPos));
        if (open == std::string::npos) {
            break;
        }
        size_t close = result.find('}', open + 2);
        if (close == std::string::npos) {
            break;
        }
        std::string name = result.substr(open + 2, close - open - 2);
        std::string reference = "#{" + name + "}";
        std::string value;
        int code = _getVariableValue(scope, name, value, originText, depth, false);
        std::string replacement = value;
        if (code != kResolved) {
            if (code == kGlobalCircular) {
                logMessage(kSource, 7,
                           "%s: could not substitute value for %s. It is a circular referrence.",
                           kFn, name.c_str());
            } else {
                logMessage(kSource, 7, "%s: could not find value for %s. nSearchPos = %ld", kFn,
                           name.c_str(), searchPos);
            }
            // Names are listed even when their reference is replaced with an empty value, so the
            // caller still learns that something was missing.
            missing.push_back(name);
            lastFailure = code;
            if (m_defaultValueIsEmpty && !keepUnresolved) {
                logMessage(kSource, 7,
                           "%s: could not substitute variable #{%s}, it will be replaced with "
                           "empty value.",
                           kFn, name.c_str());
                replacement.clear();
            } else {
                replacement = reference;
            }
        } else if (checkRestricted && replacement.find_first_of(":%") != std::string::npos) {
            logMessage(kSource, 7, "%s: Variable: <%s> contains restricted characters", kFn,
                       name.c_str());
            logMessage(kSource, 8, "%s: Variable: <%s>  Value: <%s> contains restricted characters",
                       kFn, name.c_str(), replacement.c_str());
            // The value is known but may not be used, so the reference stays in the text and the
            // name counts as missing. The failure code is not touched: if nothing else fails, the
            // result is kNotFound.
            missing.push_back(name);
            replacement = reference;
        }
        // Applies to variables that are truly empty as well as to missing ones that were emptied
        // above, so that the place does not vanish from the text.
        if (quoteEmpty && replacement.empty()) {
            replacement = "\"\"";
        }
        result = result.substr(0, open) + replacement + result.substr(close + 1);
        // Becomes -1 when the reference stood at the start, which ends the loop; an unsigned
        // position would wrap.
        searchPos = static_cast<long>(open) - 1;
        if (searchPos >= 0) {
            ++count;
        }
    }
    // Success is judged by whether the list grew, not by whether it is empty, because the caller
    // may pass one that already holds names.
    return missing.size() == missingBefore ? kResolved : lastFailure;
}

int WKVariableMgr::_getVariableValue(const std::string& scope, const std::string& name,
                                     std::string& value, const std::string& originText, int& depth,
                                     bool noGlobal) {
    static const char* const kFn = "WKVariableMgr::_getVariableValue";
    // Nested references lead back into this method while the guard is still held, so the mutex
    // must allow its own thread to lock it again.
    MutexGuard guard(m_varLock);
    const std::string self = "#{" + name + "}";
    std::string current = scope;
    while (true) {
        if (findInScope(current, name, value)) {
            if (value.find(self) == std::string::npos) {
                // The scope handed on is the one where the variable was found, not the one that
                // asked: references in its value are looked up from there outward.
                return solveVariableReference(current, name, value, originText, depth);
            }
            // The value mentions its own name. If other references remain once those are taken
            // out, the case is given up as kSelfAndOthers instead of being resolved halfway.
            std::string others = value;
            WKUtils::replaceAll(others, self, "");
            if (WKUtils::containsVariableReference(others)) {
                logMessage(kSource, 7,
                           "%s: Found a circular reference, and there are also user variables "
                           "other than varName: <%s>. scope: <%s>",
                           kFn, name.c_str(), current.c_str());
                logMessage(kSource, 8, "%s: varName: <%s> varValue: <%s>", kFn, name.c_str(),
                           value.c_str());
                return kSelfAndOthers;
            }
            // The value extends the one of the same name further out.
            if (getParentScope(current)) {
                // With "#{P}x" for P in scope "1:2" and "a" in scope "1", the search continues in
                // "1" and the result is "ax". Starting from the same scope again would never end.
                return solveVariableReference(current, name, value, originText, depth);
            }
            break;
        }
        if (!getParentScope(current)) {
            break;
        }
    }
    if (noGlobal || !findInScope("", name, value)) {
        return kNotFound;
    }
    // Catches a circle that runs through the global scope. If A in scope "1" is "#{B}" and the
    // global B is "#{A}", then resolving the text "#{A}" reaches B, whose value equals the text it
    // began with.
    if (value == originText || value.find(self) != std::string::npos) {
        logMessage(kSource, 7, "%s: Found a circular reference in global scope varName: <%s>", kFn,
                   name.c_str());
        return kGlobalCircular;
    }
    return solveVariableReference("", name, value, originText, depth);
}

int WKVariableMgr::solveVariableReference(const std::string& scope, const std::string& name,
                                          std::string& value, const std::string& originText,
                                          int& depth) {
    // Raised for every variable found and not lowered again, so it limits a whole resolution. This
    // is what ends circles within one scope, such as A being "#{B}" and B being "#{A}". The limit
    // is checked only for values that still hold references; plain ones always resolve.
    ++depth;
    if (!WKUtils::containsVariableReference(value)) {
        return kResolved;
    }
    if (depth >= kMaxResolutionDepth) {
        logMessage(kSource, 7,
                   "%s: Variable resolution have exceeded the maximum allowed recursion depth. "
                   "varName: <%s>. Scope: <%s>.",
                   "WKVariableMgr::solveVariableReference", name.c_str(), scope.c_str());
        return kTooDeep;
    }
    // The value is both the input and the place for the result, so its text is copied first.
    std::string text = value;
    // Missing names found at this level are not passed on, only the code is. If A refers to an
    // unknown B, the caller of "#{A}" finds A in its list and not B.
    std::list<std::string> missing;
    return _substituteVariables(scope, text, value, missing, originText, depth, false, false,
                                false);
}

// Resolves the names as well as the values. An unresolved reference in a name is kept, so that a
// key is not emptied by the default setting, while one in a value follows that setting.
WKVariableMgr::VariableMap WKVariableMgr::substituteVariablesInMap(const std::string& scope,
                                                                   const VariableMap& variables) {
    VariableMap result;
    for (const auto& entry : variables) {
        std::string name;
        std::string value;
        std::list<std::string> missing;
        (void)substituteVariables(scope, entry.first, name, missing, entry.first, false, false,
                                  true);
        missing.clear();
        (void)substituteVariables(scope, entry.second, value, missing, entry.second, false, false,
                                  false);
        // When two names resolve to the same text, the first one stays, as emplace does not
        // overwrite.
        result.emplace(name, value);
    }
    return result;
}
