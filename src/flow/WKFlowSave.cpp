// Saving and removing a flow definition: the flow cache, the flow storage and
// the tags of the definition tree together.
#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKFlowVersionHistory.h"

void WKFlow::save(bool draft) {
    WKDefinitionRevision::Change change;
    Ref<WKFlow> self(this);
    WKFlowPtrCacheManager* cache = WKFlowPtrCacheManager::getFlowPtrCacheManager();
    const std::string previous = draft ? std::string(WKFlowPtrCacheManager::kUnavailable)
                                       : cache->getEffectiveFlowVer(m_name);
    const std::string tag = cache->addFlow(self, draft);
    // A definition the storage did not take must not stay in the cache as if
    // it were stored.
    try {
        if (!WKFlowStorageBase::getFlowStorage()->addFlow(tag, self)) {
            WKStorageException e(6138, 3);
            e << tag;
            e.log();
            throw e;
        }
    } catch (...) {
        cache->withdrawFlow(self, draft, previous);
        // Its version was booked in the name's history as the cache took it;
        // kept, the next submission of the name would list it a second time.
        if (!draft) {
            WKFlowVersionHistory::getHistory()->withdrawVersion(m_name, m_version);
        }
        throw;
    }
    setAllNameTags(tag);
}

void WKFlow::remove() {
    WKDefinitionRevision::Change change;
    const std::string tag = ObservableReferable::getName();
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::remove: %s", tag.c_str());
    m_deleted = true;
    const bool stored = WKFlowStorageBase::getFlowStorage()->updateFlow(Ref<WKFlow>(this));
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->deleteTag(tag);
    if (!stored) {
        WKStorageException e(6138, 3);
        e << tag;
        e.log();
        throw e;
    }
}
