#pragma once

#include <map>
#include <string>

#include "common/Mutex.h"

class WKUser;

// The store of user variables by scope (the empty scope text is the global
// scope) and the directory through which jobs hand variable files to the
// daemon. What exists so far is what a finished job's variable files need:
// taking a file's assignments into a scope. The variable log, its recovery and
// compression, substitution of references and update messages come with the
// rest of the manager; until then variables live in memory only. The flow
// model checks index lists with every reference standing for a number, which
// replaceReferences gives it within the substitution limit.
class WKVariableMgr final {
  public:
    using VariableMap = std::map<std::string, std::string>;

    static constexpr int kDefaultMaxVarSubstitutions = 20;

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

  private:
    explicit WKVariableMgr(const std::string& varCommDir);

    std::string m_varCommDir;
    // QN_MAX_VAR_SUBSTITUTIONS: most references replaced in one text.
    int m_maxVarSubstitutions = kDefaultMaxVarSubstitutions;
    std::map<std::string, VariableMap> m_scopes;
    Mutex m_varLock{LockRank::kInstanceData};
};
