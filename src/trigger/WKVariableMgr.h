#pragma once

#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"

class WKUser;

// The store of user variables by scope (the empty scope text is the global
// scope) and the directory through which jobs hand variable files to the
// daemon. Scopes nest by their texts: 17:daily:load(3) lies inside
// 17:daily:load, which lies inside 17:daily and that inside 17; a name not set
// in a scope is looked for in the enclosing ones and then in the global scope.
// References ("#{", a name, "}") in texts and in stored values are resolved
// from there. The variable log, its recovery and compression, history records
// and update messages come with the rest of the manager; until then variables
// live in memory only.
//
// Values are user data and may hold paths or secrets: they are stored as
// given, never passed through a shell here, and written to the log only at
// the debug levels 8 to 10.
class WKVariableMgr final {
  public:
    using VariableMap = std::map<std::string, std::string>;

    // The answers of a look-up or a substitution.
    enum LookupResult : int {
        kResolved = 100,
        kNotFound = 101,
        // A global value that refers to itself or is the text being substituted.
        kGlobalCircular = 102,
        // A value that refers to its own name and to other variables as well.
        kSelfAndOthers = 103,
        kTooDeep = 104,
    };

    static constexpr int kDefaultMaxVarSubstitutions = 20;
    // Look-ups that one substitution may make before references inside values
    // are no longer expanded: what ends a chain that leads back to itself.
    static constexpr int kMaxResolutionDepth = 50;

    // Creates the manager when there is none: QN_WORK_DIR "/var_comm", made
    // writable for every job. Throws WKVariableMgrException 24001 when
    // QN_WORK_DIR is not configured or a directory cannot be made.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKVariableMgr* getVariableMgr();
    static void cleanup();
    // Recovery step 4: the variables come back from the variable log, once
    // there is one; until then it only asks for the manager.
    static void recover();
    // Start of operation; nothing further to do.
    static void startup();

    ~WKVariableMgr() = default;
    WKVariableMgr(const WKVariableMgr&) = delete;
    WKVariableMgr& operator=(const WKVariableMgr&) = delete;

    std::string getVarCommDir() const { return m_varCommDir; }
    // A copy of exactly that scope's variables; empty for an unknown scope.
    VariableMap getVariableValues(const std::string& scope);
    // Sets the assignments (name "=" value, separated by ";") of the list in
    // the scope ("0" and "" are the global scope) in order. At the first entry
    // without "=", with an invalid name or a value holding a control
    // character, logs message 26148 and answers false; the entries before it
    // stay set.
    bool addAndStoreVariables(const std::string& scope, const std::string& list,
                              const WKUser& user);
    // Sets the input variables of a flow instance: every assignment whose name
    // substitutes completely in the scope is stored there as written; with
    // noOverwrite a name already visible from the scope (the global scope
    // aside) is left alone.
    void processInputVars(bool noOverwrite, const std::string& scope, const std::string& list);
    // Takes the assignments of a job's variable file into the scope and
    // removes the file: one list per line, blank and "#" lines skipped, a pair
    // of surrounding double quotes dropped. No regular file: nothing. A file
    // that cannot be opened logs message 26021 and stays.
    void processVarFile(const std::string& scope, const std::string& path);

    // Every reference ("#{", a name, "}"), scanned from the right, becomes the
    // replacement, at most as many as the substitution limit allows; an
    // opening "#{" without a closing "}" ends the scan.
    std::string replaceReferences(const std::string& text, const std::string& replacement) const;
    int getMaxVarSubstitutions() const { return m_maxVarSubstitutions; }

    // QN_DEFAULT_USER_VARIABLE_VALUE_IS_EMPTY: an unresolved reference becomes
    // the empty text instead of staying as written.
    bool isDefaultValueEmpty() const { return m_defaultValueIsEmpty; }

    // The value of the name as seen from the scope (used whole), its own
    // references resolved: from the scope, its enclosing scopes and, unless
    // noGlobal, the global scope. originText is the text the caller is
    // substituting, against which a global value is tested for circularity.
    [[nodiscard]] int getVariableValue(const std::string& scope, const std::string& name,
                                       std::string& value, const std::string& originText,
                                       bool noGlobal);
    // Replaces the references of the text, right to left, into result; the
    // scope is cut before its last "%". Every name left unresolved is appended
    // to missing. checkRestricted refuses values holding ":" or "%", quoteEmpty
    // writes an empty replacement as "", keepUnresolved keeps an unresolved
    // reference even when such references become empty. kResolved when
    // nothing was left unresolved.
    [[nodiscard]] int substituteVariables(const std::string& scope, const std::string& text,
                                          std::string& result, std::list<std::string>& missing,
                                          const std::string& originText, bool checkRestricted,
                                          bool quoteEmpty, bool keepUnresolved);
    // A new map: every name substituted with unresolved references kept, every
    // value substituted; of two names that become one the first in name order
    // stays.
    VariableMap substituteVariablesInMap(const std::string& scope, const VariableMap& variables);

    // The scope that encloses the given one: without its last "(...)" or
    // "[...]" suffix, else without its last ":" part. False for a scope that
    // no other encloses; the text is then unchanged.
    static bool getParentScope(std::string& scope);

  private:
    explicit WKVariableMgr(const std::string& varCommDir);

    int _substituteVariables(const std::string& scope, const std::string& text, std::string& result,
                             std::list<std::string>& missing, const std::string& originText,
                             int& depth, bool checkRestricted, bool quoteEmpty,
                             bool keepUnresolved);
    int _getVariableValue(const std::string& scope, const std::string& name, std::string& value,
                          const std::string& originText, int& depth, bool noGlobal);
    int solveVariableReference(const std::string& scope, const std::string& name,
                               std::string& value, const std::string& originText, int& depth);
    // The value stored under the name in exactly that scope.
    bool findInScope(const std::string& scope, const std::string& name, std::string& value);

    std::string m_varCommDir;
    // QN_MAX_VAR_SUBSTITUTIONS: most references replaced in one text.
    int m_maxVarSubstitutions = kDefaultMaxVarSubstitutions;
    bool m_defaultValueIsEmpty = false;
    std::map<std::string, VariableMap> m_scopes;
    Mutex m_varLock{LockRank::kInstanceData};
};
