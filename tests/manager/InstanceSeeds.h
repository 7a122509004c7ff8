#pragma once

// Finished flow instances written into a daemon's work directory before it
// starts, as an earlier run of the daemon would have left them: the stored
// definition "alice:ledger" and one finished file per instance.

#include <ctime>
#include <string>
#include <vector>

namespace cachetest {

struct SeededInstance {
    int id;
    int state;
    time_t finish;
};

// Stores the definition and the instances under the work directory; the
// process's own storages are taken down again afterwards.
void seedFinishedInstances(const std::string& workDir, const std::vector<SeededInstance>& seeds);

}  // namespace cachetest
