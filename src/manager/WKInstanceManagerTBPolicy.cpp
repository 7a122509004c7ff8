#include "manager/WKInstanceManagerTBPolicy.h"

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "manager/WKInstanceCacheReader.h"

namespace {
const char* const kSource = "WKInstanceManagerPolicies";
}  // namespace

bool WKInstanceManagerTBPolicy::applyPolicy(WKInstanceCacheReader& cache, std::list<long>& ids) {
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManagerTBPolicy::applyPolicy (): Entered");
    size_t before = ids.size();
    std::list<long> cached;
    (void)cache.getInstanceIds("", cached);
    const double lifetime = static_cast<double>(lifetimeSeconds());
    for (long id : cached) {
        WKCachedInstance record;
        if (!cache.getCachedInstance(id, record)) {
            continue;
        }
        if (WKDateTime::difference(WKDateTime::now(), record.finishTime) > lifetime) {
            ids.push_back(id);
        }
    }
    logMessage(kSource, 9, "WKInstanceManagerTBPolicy::applyPolicy (): removed (%d) instance(s)",
               static_cast<int>(ids.size() - before));
    logMessage(kSource, LOG_DEBUG1, "WKInstanceManagerTBPolicy::applyPolicy (): Finished");
    return true;
}
