#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKExternalCommandRunner.h"
#include "common/WKHistoryRecord.h"
#include "support/TempDir.h"
#include "support/engine/CommandRunner.h"

namespace provtest {

// The environment through which a test steers the stand-in metascripts
// (sim/metascripts/wqsim.sh).
inline const std::vector<std::string>& steering() {
    static const std::vector<std::string> names = {
        "WQSIM_WQSETFILEID_EXIT", "WQSIM_WQSETFILEID_OUTPUT", "WQSIM_WQSETMETA_EXIT",
        "WQSIM_WQSETMETA_OUTPUT", "WQSIM_WQGETMETA_EXIT",     "WQSIM_WQGETMETA_OUTPUT"};
    return names;
}

// For the life of a test: the stand-in metascripts in QN_ENVDIR "/metascripts"
// of the work directory, run by the tests' stand-in of the external
// execution program, with no steering left from elsewhere.
class Metascripts {
  public:
    explicit Metascripts(const TempDir& work) {
        for (const std::string& name : steering()) {
            unsetenv(name.c_str());
        }
        const std::string etc = work.file("etc");
        std::filesystem::create_directories(etc);
        std::filesystem::copy(std::string(WK_SOURCE_DIR) + "/sim/metascripts", etc + "/metascripts",
                              std::filesystem::copy_options::recursive);
        WKCfgMgr::getCfgMgr()->setParam("QN_ENVDIR", etc);
        wktest::CommandRunner::install();
    }
    ~Metascripts() {
        for (const std::string& name : steering()) {
            unsetenv(name.c_str());
        }
        WKExternalCommandRunner::install(nullptr);
    }
    Metascripts(const Metascripts&) = delete;
    Metascripts& operator=(const Metascripts&) = delete;

    // "script <user>" for every run so far, the script named by the last
    // word of its command line.
    static std::vector<std::string> runs() {
        std::vector<std::string> out;
        for (const wktest::CommandRunner::Call& call : wktest::CommandRunner::calls()) {
            out.push_back(scriptOf(call) + " " + call.user);
        }
        return out;
    }
    // Which metascript the command file ran.
    static std::string scriptOf(const wktest::CommandRunner::Call& call) {
        for (const char* name : {"wqsetfileid", "wqsetmeta", "wqgetmeta"}) {
            if (call.script.find(std::string("/metascripts/") + name + "'") != std::string::npos) {
                return name;
            }
        }
        return "?";
    }
    // Whether every command file of the runs so far is gone.
    static bool commandFilesGone() {
        for (const wktest::CommandRunner::Call& call : wktest::CommandRunner::calls()) {
            struct stat st {};
            if (call.script.empty() || stat(call.commandLine.c_str(), &st) == 0) {
                return false;
            }
        }
        return true;
    }
};

// The action data of the history records of the work directory with that
// action.
inline std::vector<std::string> recordsWithAction(const std::string& workDir,
                                                  const std::string& action) {
    std::vector<std::string> out;
    for (const std::string& line : readLines(workDir + "/history/history.log.1")) {
        WKHistoryRecord record(line);
        if (record.getAction() == action) {
            out.push_back(record.getActionData());
        }
    }
    return out;
}

}  // namespace provtest
