/*
 * Keeps the user variables of each scope in memory and replaces "#{name}" references in texts by
 * their values. Assignments, also those from files and input lists, are stored by
 * addAndStoreVariables. Lookups are a mutual recursion: _substituteVariables finds the references,
 * _getVariableValue walks from the given scope outward, and solveVariableReference sends a value
 * that holds references back to _substituteVariables. m_varLock guards m_scopes, g_lifeLock the
 * creation and removal of the single instance, which init has to make before getVariableMgr is
 * called.
 */
#include "trigger/WKVariableMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKVariableMgr";

Mutex g_lifeLock;
std::unique_ptr<WKVariableMgr> g_instance;
std::atomic<WKVariableMgr*> g_current{nullptr};

// Sets the process's file-creation mask, and the daemon's 022 again at the end
// of the scope.
class MaskScope final {
  public:
    explicit MaskScope(mode_t mask) { umask(mask); }
    ~MaskScope() { umask(022); }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;
};

[[noreturn]] void refuseDirectory(const std::string& directory) {
    WKVariableMgrException error(24001, 3);
    error << directory;
    error.log();
    throw error;
}

// Makes the directory when it is missing; it must then be a directory.
void createDir(const std::string& directory) {
    // Makes one level only, so init calls this for the work directory before var_comm. The result
    // of mkdir is ignored because stat decides below; a directory that another process makes in
    // between is accepted too.
    if (access(directory.c_str(), F_OK) != 0) {
        (void)mkdir(directory.c_str(), 0777);
    }
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        logMessage(kSource, 9, "%s: Unable to obtain the mandatory variable directory %s",
                   "WKVariableMgr::setVarCommDir", directory.c_str());
        refuseDirectory(directory);
    }
}

// For example, count and list[2] pass, while 2nd and a-b do not. The casts are needed because the
// ctype functions are undefined for negative char values.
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

// An empty value is valid; tabs and line breaks count as control characters and are refused.
bool isValidVarValue(const std::string& value) {
    for (char c : value) {
        if (iscntrl(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The names of a list of assignments, without their values, for the log
// lines below the debug levels.
std::string namesOf(const std::string& list) {
    std::string names;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(';', at);
        std::string entry = list.substr(at, end == std::string::npos ? end : end - at);
        if (!entry.empty()) {
            if (!names.empty()) {
                names += ";";
            }
            names += entry.substr(0, entry.find('='));
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return names;
}

}  // namespace

// Members whose parameters are absent keep their initial values.
WKVariableMgr::WKVariableMgr(const std::string& varCommDir) : m_varCommDir(varCommDir) {
    std::string value;
    if (WKCfgMgr::getCfgMgr()->getParam("QN_MAX_VAR_SUBSTITUTIONS", value)) {
        // A present value is taken as read; text that is no number reads as 0,
        // and 0 or less replaces nothing.
        m_maxVarSubstitutions = atoi(value.c_str());
    }
    bool empty = false;
    if (WKCfgMgr::getCfgMgr()->getBool("QN_DEFAULT_USER_VARIABLE_VALUE_IS_EMPTY", empty)) {
        m_defaultValueIsEmpty = empty;
    }
    logMessage(kSource, 7, "WKVariableMgr::_getConFigParams(): m_defaultValueIsEmpty=<%s>",
               m_defaultValueIsEmpty ? "true" : "false");
}

// A second call changes nothing. When a directory is refused, the exception leaves g_instance
// empty, so init can be called again, and the mask is put back on that path too.
void WKVariableMgr::init() {
    MutexGuard guard(g_lifeLock);
    if (g_instance != nullptr) {
        return;
    }
    logMessage(kSource, 8, "WKVariableMgr::init: Entered...");
    std::string work;
    if (!WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", work) || work.empty()) {
        logMessage(kSource, 9, "%s: Unable to obtain mandatory Variable directory",
                   "WKVariableMgr::setVarCommDir");
        refuseDirectory("QN_WORK_DIR");
    }
    // Jobs of every user write their variable files here.
    MaskScope mask(0);
    createDir(work);
    std::string varComm = work + "/var_comm";
    createDir(varComm);
    g_instance.reset(new WKVariableMgr(varComm));
    g_current.store(g_instance.get());
    logMessage(kSource, 8, "WKVariableMgr::init: Finished...");
}

WKVariableMgr* WKVariableMgr::getVariableMgr() {
    WKVariableMgr* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKVariableMgr::getVariableMgr", __LINE__);
    }
    return manager;
}

// g_current is cleared first, so that getVariableMgr no longer hands out the instance while it is
// destroyed. Pointers fetched earlier must not be used after this.
void WKVariableMgr::cleanup() {
    MutexGuard guard(g_lifeLock);
    g_current.store(nullptr);
    g_instance.reset();
}

void WKVariableMgr::recover() {
    // A start-up that skipped init fails here, in its own step, rather than
    // at the first variable.
    logMessage(kSource, 8, "WKVariableMgr::recover: Entered...");
    (void)getVariableMgr();
    logMessage(kSource, 8, "WKVariableMgr::recover: Finished...");
}

void WKVariableMgr::startup() {
    (void)getVariableMgr();
}

// Returns a copy made under the lock, so the caller can go through it while others change the
// variables. Only this very scope is read, and references in the values stay unresolved.
WKVariableMgr::VariableMap WKVariableMgr::getVariableValues(const std::string& scope) {
    MutexGuard guard(m_varLock);
    auto found = m_scopes.find(scope);
    return found == m_scopes.end() ? VariableMap() : found->second;
}

// Stores a list such as A=1;B=2 entry by entry. A bad entry ends the work with false, but those
// before it stay stored: A=1;2x=3;C=4 sets A and never reaches C. An existing name gets the new
// value.
bool WKVariableMgr::addAndStoreVariables(const std::string& scope, const std::string& list,
                                         const WKUser&) {
    // The global scope is kept under the empty name, and "0" is another way to write it.
    std::string key = scope == "0" ? std::string() : scope;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(';', at);
        std::string entry = list.substr(at, end == std::string::npos ? end : end - at);
        if (entry.empty()) {
            break;
        }
        // The first "=" divides the entry, so A=b=c stores "b=c" for A.
        size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        if (equals == std::string::npos || !isValidVarName(name) || !isValidVarValue(value)) {
            // The names only: the values may be secrets.
            WKI18NMsg msg(26148, 4);
            msg << namesOf(list);
            logMessage(kSource, 4, "%s: %s", "WKVariableMgr::addAndStoreVariables",
                       msg.getText().c_str());
            logMessage(kSource, 8, "%s: refused list <%s> in scope <%s>",
                       "WKVariableMgr::addAndStoreVariables", list.c_str(), key.c_str());
            return false;
        }
        {
            MutexGuard guard(m_varLock);
            m_scopes[key][name] = value;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return true;
}

// Applies the file's lines to the scope, then removes the file. A path that is no regular file is
// passed over silently, and a file that cannot be opened is reported and kept. A refused line does
// not stop those after it.
void WKVariableMgr::processVarFile(const std::string& scope, const std::string& path) {
    static const char* const kFn = "WKVariableMgr::processVarFile";
    if (!WKFile::isRegularFile(path)) {
        return;
    }
    {
        WKFile file;
        if (!file.open(path, 0)) {
            WKI18NMsg msg(26021, 3);
            msg << path;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            return;
        }
        logMessage(kSource, 9, "%s: Processing scope <%s>, file <%s>", kFn, scope.c_str(),
                   path.c_str());
        std::string line;
        while (file.readLine(line)) {
            WKUtils::trim(line);
            if (!line.empty() && line[0] != '#') {
                // A line quoted as a whole loses its quotes, so "A=1;B=2" gives two assignments.
                // The size check keeps a lone quote mark from counting as both ends.
                if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
                    line = line.substr(1, line.size() - 2);
                }
                (void)addAndStoreVariables(scope, line, WKUser());
            }
        }
    }
    (void)unlink(path.c_str());
}

// Looks up no variable. Works from the right, so the inner of two nested references goes first:
// with X as the replacement, #{a#{b}} becomes #{aX} and then X. At most m_maxVarSubstitutions
// references are replaced.
std::string WKVariableMgr::replaceReferences(const std::string& text,
                                             const std::string& replacement) const {
    std::string result = text;
    if (result.empty()) {
        return result;
    }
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
        // At 0, open - 1 would wrap around to npos and the next search would cover the whole text
        // again.
        if (open == 0) {
            break;
        }
        searchPos = open - 1;
    }
    return result;
}

// References in a name are resolved at once: out_#{n}=5 with n at 3 sets out_3, and an entry whose
// name cannot be resolved is skipped. References in a value are stored as written and resolved
// when the variable is read.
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
        // A value that resolves in this scope or an enclosing one is kept. The last argument
        // leaves out the global scope, so a global variable of that name does not prevent the
        // assignment.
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

// Shortens the scope by one step: a:b:c[2] becomes a:b:c, then a:b, then a; after that it returns
// false and leaves the scope as it is. The global scope is no step here, _getVariableValue looks
// there separately.
bool WKVariableMgr::getParentScope(std::string& scope) {
    if (scope.size() > 1) {
        for (const char* pair : {"()", "[]"}) {
            if (scope.back() == pair[1]) {
                size_t open = scope.rfind(pair[0]);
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

// Looks in exactly this scope and leaves value untouched when the name is not there. It takes no
// lock, so the caller must hold m_varLock.
bool WKVariableMgr::findInScope(const std::string& scope, const std::string& name,
                                std::string& value) {
    auto found = m_scopes.find(scope);
    if (found == m_scopes.end()) {
        return false;
    }
    auto variable = found->second.find(name);
    if (variable == found->second.end()) {
        return false;
    }
    value = variable->second;
    return true;
}

int WKVariableMgr::getVariableValue(const std::string& scope, const std::string& name,
                                    std::string& value, const std::string& originText,
                                    bool noGlobal) {
    int depth = 0;
    return _getVariableValue(scope, name, value, originText, depth, noGlobal);
}

// Entry point for a whole text. A scope such as a:b%3 is read as a:b. result is filled even on
// failure, and the names that failed are added to missing.
int WKVariableMgr::substituteVariables(const std::string& scope, const std::string& text,
                                       std::string& result, std::list<std::string>& missing,
                                       const std::string& originText, bool checkRestricted,
                                       bool quoteEmpty, bool keepUnresolved) {
    // The elements of a job array's range share the array's variables.
    std::string base = scope.substr(0, scope.rfind('%'));
    int depth = 0;
    return _substituteVariables(base, text, result, missing, originText, depth, checkRestricted,
                                quoteEmpty, keepUnresolved);
}

// Works from the right, so an inner reference is replaced before the outer one is read: with n at
// 2, #{host_#{n}} becomes #{host_2}, which is then looked up. The search goes on to the left of
// each replacement, so a reference left in place is not tried a second time.
int WKVariableMgr::_substituteVariables(const std::string& scope, const std::string& text,
                                        std::string& result, std::list<std::string>& missing,
                                        const std::string& originText, int& depth,
                                        bool checkRestricted, bool quoteEmpty,
                                        bool keepUnresolved) {
    static const char* const kFn = "WKVariableMgr::_substituteVariables";
    result = text;
    size_t missingBefore = missing.size();
    // A value refused for restricted characters sets no code of its own, so kNotFound is reported
    // when nothing else failed.
    int lastFailure = kNotFound;
    // Signed: the scan ends when it has passed the first character.
    long searchPos = static_cast<long>(result.size()) - 1;
    // The limit holds for each call, and nested values are resolved in calls of their own.
    // References beyond it stay in the text and are not added to missing.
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
            missing.push_back(name);
            lastFailure = code;
            // An emptied reference still counts as missing, so the caller gets a failure code as
            // well.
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
            // getParentScope cuts scope names at ":" and substituteVariables at "%". A value
            // holding either is refused here and its reference put back.
            logMessage(kSource, 7, "%s: Variable: <%s> contains restricted characters", kFn,
                       name.c_str());
            logMessage(kSource, 8, "%s: Variable: <%s>  Value: <%s> contains restricted characters",
                       kFn, name.c_str(), replacement.c_str());
            missing.push_back(name);
            replacement = reference;
        }
        // Keeps a place for an empty value: #{x} = a becomes "" = a, in which WKVariableExpression
        // still finds two operands.
        if (quoteEmpty && replacement.empty()) {
            replacement = "\"\"";
        }
        result = result.substr(0, open) + replacement + result.substr(close + 1);
        searchPos = static_cast<long>(open) - 1;
        if (searchPos >= 0) {
            ++count;
        }
    }
    return missing.size() == missingBefore ? kResolved : lastFailure;
}

// The innermost scope that has the name wins, and the global one comes last. On failure value may
// hold the raw stored text, so the code has to be checked before it is used.
int WKVariableMgr::_getVariableValue(const std::string& scope, const std::string& name,
                                     std::string& value, const std::string& originText, int& depth,
                                     bool noGlobal) {
    static const char* const kFn = "WKVariableMgr::_getVariableValue";
    // Stays held while references in the value are resolved, which can lead back here on the same
    // thread, so m_varLock has to be recursive.
    MutexGuard guard(m_varLock);
    const std::string self = "#{" + name + "}";
    std::string current = scope;
    while (true) {
        if (findInScope(current, name, value)) {
            if (value.find(self) == std::string::npos) {
                // References are resolved from the scope where the variable was found. If A in
                // scope a is #{B}, a B in a:b does not count, even when A is asked for from a:b.
                return solveVariableReference(current, name, value, originText, depth);
            }
            // Shows whether other variables are mixed in: A=#{A}/x may go on, while A=#{A}#{B}
            // gives kSelfAndOthers.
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
                // With A=#{A}/x in a:b and A=/usr in a, current is now a, so the reference finds
                // /usr and the result is /usr/x.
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
    // Nothing lies further out, so a self-reference has no value to extend. The first test catches
    // a value that is the very text being substituted and would lead back to the start.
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
    // Counts every variable found for one outer text and is not lowered on return, so it bounds
    // the whole resolution and not just the nesting. In a named scope it also ends A=#{B} with
    // B=#{A}, which no self-reference test sees.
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
    std::string text = value;
    // A local list, so the caller's own names the variable written in its text and not the nested
    // one that failed.
    std::list<std::string> missing;
    return _substituteVariables(scope, text, value, missing, originText, depth, false, false,
                                false);
}

// Failure codes are dropped here. Names keep references that cannot be resolved, while those in
// values may be emptied, as m_defaultValueIsEmpty says.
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
        // emplace does not overwrite: when two names resolve to the same text, the entry met first
        // stays.
        result.emplace(name, value);
    }
    return result;
}
