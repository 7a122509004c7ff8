/*
 * Keeps two process-wide function pointers through which definition code asks its questions, so a
 * setter must have run before the matching query, which otherwise throws.
 */
#include "flow/WKDefinitionQueries.h"

#include <atomic>

#include "common/WKException.h"

namespace {
// Named on the start-up thread and read by request threads.
std::atomic<WKDefinitionQueries::ReplaceReferences> g_replaceReferences{nullptr};
std::atomic<WKDefinitionQueries::MaxUserPriority> g_maxUserPriority{nullptr};
}  // namespace

void WKDefinitionQueries::setReplaceReferences(ReplaceReferences query) {
    g_replaceReferences.store(query);
}

void WKDefinitionQueries::setMaxUserPriority(MaxUserPriority query) {
    g_maxUserPriority.store(query);
}

std::string WKDefinitionQueries::replaceReferences(const std::string& text,
                                                   const std::string& replacement) {
    // One load into a local serves both the null test and the call, so a withdrawal in between
    // cannot turn this into a call through a null pointer.
    ReplaceReferences query = g_replaceReferences.load();
    if (query == nullptr) {
        throwSingletonMissing("WKVariableMgr", "WKVariableMgr::getVariableMgr", __LINE__);
    }
    return query(text, replacement);
}

int WKDefinitionQueries::getKeptMaxUserPriority() {
    MaxUserPriority query = g_maxUserPriority.load();
    if (query == nullptr) {
        throwSingletonMissing("WKVYRCfgMgr", "WKVYRCfgMgr::getVYRCfgMgr", __LINE__);
    }
    return query();
}
