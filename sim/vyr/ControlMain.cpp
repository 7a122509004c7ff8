// vqkill, vqstop and vqresume as commands: the cluster's own account acts on
// the job table itself; any other user's command asks the master, the one
// writer of the cluster's state, to act for it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Control.h"
#include "ControlRequest.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"

namespace vysim {

namespace {

// Whether this process may write the cluster's state: its lock (or, before
// the first lock, the state folder) takes its writes.
bool writesState(const SimConf& conf) {
    if (access(conf.lockFile().c_str(), W_OK) == 0) {
        return true;
    }
    return errno == ENOENT && access(conf.stateDir.c_str(), W_OK) == 0;
}

}  // namespace

int controlMain(const SimConf& conf, const std::string& program, int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    std::string err;
    int status = 255;
    if (writesState(conf)) {
        status = controlJobs(conf, program, args, getuid(), out, err);
    } else if (vyq_init(program.c_str()) < 0) {
        err = program + ": " + vyq_sysmsg() + "\n";
    } else if (!askMasterToControl(program, args, status, out, err)) {
        err = program + ": " + err + "\n";
        status = 255;
    }
    fputs(out.c_str(), stdout);
    fputs(err.c_str(), stderr);
    return status;
}

}  // namespace vysim
