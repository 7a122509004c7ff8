#include "manager/WKInstanceManagerIBPolicy.h"

#include <algorithm>
#include <vector>

#include "common/logMessage.h"
#include "manager/WKInstanceCacheReader.h"

namespace {
const char* const kSource = "WKInstanceManagerPolicies";
}  // namespace

bool WKInstanceManagerIBPolicy::applyPolicy(WKInstanceCacheReader& cache, std::list<long>& ids) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManagerIBPolicy::applyPolicy (): Entered");
    size_t before = ids.size();
    std::vector<std::string> names;
    cache.getFlowNames(names);
    for (const std::string& name : names) {
        std::list<long> cached;
        if (!cache.getInstanceIds(name, cached)) {
            continue;
        }
        std::vector<WKCachedInstance> records;
        records.reserve(cached.size());
        for (long id : cached) {
            WKCachedInstance record;
            if (cache.getCachedInstance(id, record)) {
                records.push_back(record);
            }
        }
        size_t kept = m_instancesKept < 0 ? 0 : static_cast<size_t>(m_instancesKept);
        if (records.size() <= kept) {
            continue;
        }
        std::stable_sort(records.begin(), records.end(),
                         [](const WKCachedInstance& a, const WKCachedInstance& b) {
                             return a.finishTime.getTime() < b.finishTime.getTime();
                         });
        for (size_t i = 0; i < records.size() - kept; ++i) {
            ids.push_back(records[i].id);
        }
    }
    logMessage(kSource, 9, "WKInstanceManagerIBPolicy::applyPolicy (): removed (%d) instance(s)",
               static_cast<int>(ids.size() - before));
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManagerIBPolicy::applyPolicy (): Finished");
    return true;
}
