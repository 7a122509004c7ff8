#pragma once

#include <sys/types.h>

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>

#include "common/Mutex.h"
#include "common/WKException.h"
#include "flow/WKElementVariables.h"

class WKUser;

// The store of user variables by scope (the empty scope text is the global
// scope) and the directory through which jobs hand variable files to the
// daemon. Scopes nest by their texts: 17:daily:load(3) lies inside
// 17:daily:load, which lies inside 17:daily and that inside 17; a name not set
// in a scope is looked for in the enclosing ones and then in the global scope.
// References ("#{", a name, "}") in texts and in stored values are resolved
// from there.
//
// Every stored change is appended to the variable log ("variable.log" in the
// "variable" folder of the work directory) as one line: the action ("add" or
// "remove"), the scope ("0" for the global one), the list name and the list.
// Recovery replays it; the instance manager has it rewritten from memory
// (compressLog), dropping the scopes of instances that are gone. Jobs hand
// variables back through files in "var_comm", taken when the job ends: those
// of the daemon's own account in the folder itself, which only the daemon
// writes, those of every other account in that account's folder in it
// ("var_comm/ACCOUNT"), which only the account and the daemon write, so that
// no account can take or deny the file of another's job.
//
// Locks: the scope table's before the log's, never the other way.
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

    // Creates the manager when there is none: QN_WORK_DIR "/var_comm" (0755:
    // the accounts' folders in it are made by the daemon, see
    // getVarCommDir) and QN_WORK_DIR "/variable" (0755).
    // Throws WKVariableMgrException 24001 (work or var_comm directory), 24003
    // (variable directory) or 24002 (the variable directory cannot be read)
    // when a directory cannot be had.
    static void init();
    // Throws WKCommonException 2 (after message 26001) when there is none.
    static WKVariableMgr* getVariableMgr();
    static void cleanup();
    // Recovery step 4: the variables come back from the variable log (or,
    // without one, from the numbered files of the older layout, which are
    // then removed, or from a compressed log that was not moved in place).
    static void recover();
    // Start of operation; nothing further to do.
    static void startup();

    ~WKVariableMgr() = default;
    WKVariableMgr(const WKVariableMgr&) = delete;
    WKVariableMgr& operator=(const WKVariableMgr&) = delete;

    std::string getVarCommDir() const { return m_varCommDir; }
    // The folder of the variable files of the account's jobs: var_comm for
    // the daemon's own account (and every job of a daemon that is not root),
    // var_comm "/" the account for any other, made by makeVarFile.
    std::string getVarCommDir(const std::string& jobUser) const;
    const std::string& getLogFile() const { return m_logFile; }
    bool hasNumberedLogs() const { return m_hasNumberedLogs; }
    // QN_VARIABLE_CLEANUP_PERIOD in hours (24 when missing or not above 0):
    // how often the instance manager has the log cleaned of removed instances.
    static int getVariableCleanupPeriod();
    // The first entry of an assignment list (name "=" value, separated by
    // ";") that addVariables would refuse, as a user may see it: its name, or
    // the entry itself when it has no "=", "?" standing for a control
    // character. Empty when every entry is valid; the values are never shown.
    // When the entry's name is valid and its value holds a control character,
    // control names that character ("a tab"), else it is left empty.
    static std::string faultyEntry(const std::string& list, std::string* control = nullptr);
    // The message that names the fault of that entry: 2078, or 26515 naming
    // the control character of its value.
    static WKI18NMsg entryFault(const std::string& entry, const std::string& control);
    // The refusal of a list this manager did not take (51 for an assignment
    // list, 50 for a list of names to remove), with what is at fault in the
    // list as its nested message.
    static WKCommonException listRefused(int code, const std::string& list);
    // A copy of exactly that scope's variables; empty for an unknown scope.
    VariableMap getVariableValues(const std::string& scope);
    // Whether exactly that scope ("" the global one) already holds the name
    // with that value, as set; references in it are not resolved.
    [[nodiscard]] bool holdsVariable(const std::string& scope, const std::string& name,
                                     const std::string& value);
    // Sets the assignments (name "=" value, separated by ";") of the list in
    // the scope ("0" and "" are the global scope) in order, writes a history
    // record when the user has a name, and appends an "add" record to the log.
    // At the first entry without "=", with an invalid name or a value holding
    // a control character, logs message 26148 and answers false; the entries
    // before it stay set in memory but reach no log. False too when the log
    // cannot be written (the change stays in memory).
    bool addAndStoreVariables(const std::string& scope, const std::string& list,
                              const WKUser& user);
    // Removes the names of the list (separated by ";") from the scope, writes
    // the history record and appends a "remove" record. At the first name the
    // scope does not hold: message 26266 and false; the names before it stay
    // removed.
    bool removeAndEraseVariables(const std::string& scope, const std::string& list,
                                 const WKUser& user);
    // The memory-only halves of the two above, through which the log is
    // replayed. A scope holding a blank or a control character is refused:
    // it could not be written as one log record.
    bool addVariables(const std::string& scope, const std::string& list);
    bool removeVariables(const std::string& scope, const std::string& list);
    // Appends the line action, " ", record to the log; false when it cannot.
    bool storeVariables(const std::string& record, const std::string& action);
    // Replays one file of log records; false when it cannot be opened. A
    // record that does not parse is logged and skipped.
    bool getVariablesFromStorage(const std::string& path);
    // Rewrites the log from memory into "variable.log.update" and moves it in
    // place: one record per global variable, one per other scope. With ids,
    // keepListed true drops every non-global scope whose instance id is not
    // among them, false every one whose id is. A rewrite that cannot be made
    // leaves log and memory as they are; a failed move still drops the scopes.
    void compressLog(const std::set<std::string>* ids, bool keepListed);
    // Whether a compression drops a non-global scope, asked with the scope's
    // instance id (its text before the first ":").
    using ScopeDrop = std::function<bool(const std::string& instanceId)>;
    // The same rewrite, dropping every non-global scope whose instance id
    // the test answers true for.
    void compressLog(const ScopeDrop& drops);
    // Sets the input variables of a flow instance: every assignment whose name
    // substitutes completely in the scope is stored there as written; with
    // noOverwrite a name already visible from the scope (the global scope
    // aside) is left alone.
    void processInputVars(bool noOverwrite, const std::string& scope, const std::string& list);
    // Takes the assignments of a job's variable file into the scope and
    // removes the file: one list per line, blank and "#" lines skipped, a pair
    // of surrounding double quotes dropped. No file: nothing. The file is
    // read only when it is a regular file with one link, of at most
    // kMaxVarFileSize bytes and owned by the daemon's user or by jobUser (when
    // given); anything else, or a file that cannot be opened, logs message
    // 26021 and is neither read nor removed: an account writes its own
    // folder (and every account wrote var_comm of an older version), and a
    // link or another user's file must not feed a flow's variables.
    void processVarFile(const std::string& scope, const std::string& path,
                        const std::string& jobUser = std::string());
    static constexpr long kMaxVarFileSize = 1024L * 1024L;
    // Makes a job's variable file before the job runs: new and empty, of mode
    // 0600, owned by jobUser when the daemon is root, in the account's folder
    // (getVarCommDir), which is made first when missing. The name is known to
    // all, and a folder of an older version was writable by all: whatever
    // else lies there under the name is removed, or moved aside when it is a
    // folder, never written to; a file of the job's account (made for a
    // start that a restart cut short) is kept. False when no such file could
    // be made.
    bool makeVarFile(const std::string& path, const std::string& jobUser) const;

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
    WKVariableMgr(const std::string& varCommDir, const std::string& variableDir);
    // Makes the account's folder in var_comm when it is not known to be
    // there: its own (uid, gid), 0700; anything else found under its name
    // is moved aside first. False when it cannot be had.
    bool makeAccountFolder(const std::string& folder, uid_t uid, gid_t gid) const;
    // Moves what lies at the path to a name no job's file or account's
    // folder takes, in the same folder.
    bool moveAside(const std::string& path) const;

    // Reads the settings of the manager.
    void _getConFigParams();
    // Whether numbered log files of the older layout wait to be replayed.
    bool _detectNumberedLogs();
    // The lowest and highest number of the "variable.log.<n>" files (both 1
    // when there is none). Throws 24002 when the folder cannot be read.
    void _getFileIndex(long& low, long& high);
    void _recover();
    // The rewrite of both compressLog forms; without a test nothing is dropped.
    void _compressLog(const ScopeDrop* drops);
    // One scope's records of a compressed log.
    bool _writeScope(FILE* file, const std::string& scope, const VariableMap& variables);
    static bool writeVariable(const std::string& record, const std::string& action, FILE* file);
    // The scope under its log name ("0" for the global one) with the list
    // name and the list.
    static std::string makeRecord(const std::string& scope, const std::string& list);
    void setVariable(const std::string& scope, const std::string& name, const std::string& value);
    bool eraseVariable(const std::string& scope, const std::string& name);
    void _writeHistory(const std::string& scope, const std::string& list, const WKUser& user,
                       bool adding);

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
    std::string m_variableDir;
    std::string m_logFile;
    bool m_hasNumberedLogs = false;
    // QN_MAX_VAR_SUBSTITUTIONS: most references replaced in one text.
    int m_maxVarSubstitutions = kDefaultMaxVarSubstitutions;
    bool m_defaultValueIsEmpty = false;
    // What users, jobs and the engine set; the built-in variables of flow
    // array elements that their scope texts give are held apart, as marks
    // (what a scope holds is the two together, a name never in both).
    std::map<std::string, VariableMap> m_scopes;
    WKElementVariables m_elementVariables;
    Mutex m_varLock{LockRank::kInstanceData};
    Mutex m_logLock{LockRank::kStorage};
    // The accounts' folders made or found as they must be, so that a job
    // costs no look at a folder already known.
    mutable std::set<std::string> m_accountFolders;
    mutable Mutex m_folderLock{LockRank::kStorageDirectory};
};
