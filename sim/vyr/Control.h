// vqkill, vqstop and vqresume over the stand-in's job table.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "SimConf.h"

namespace vysim {

// The whole command (its name and its arguments) as the user caller gave it:
// its exit status, what it prints to standard output in out and to standard
// error in err. It writes the cluster's state, so only the cluster's own
// account runs it: the master for every user, the command itself for that
// account.
int controlJobs(const SimConf& conf, const std::string& program,
                const std::vector<std::string>& args, uid_t caller, std::string& out,
                std::string& err);

}  // namespace vysim
