#include "execution/WKOtherBatchExternalExecution.h"

#include <map>

#include "common/Mutex.h"

namespace {

struct Registry {
    Mutex lock;
    std::map<std::string, Ref<WKExternalExecutionBase>> byKey;
};

Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

}  // namespace

void WKOtherBatchExternalExecution::registerExternalExecution(
    const std::string& key, const Ref<WKExternalExecutionBase>& runner) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    r.byKey[key] = runner;
}

void WKOtherBatchExternalExecution::getAllExternalExecutions(
    std::list<Ref<WKExternalExecutionBase>>& runners) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    for (const auto& entry : r.byKey) {
        runners.push_back(entry.second);
    }
}
