/*
 * Ties a record to at most one tally at a time: a new following, or the record's end, first
 * releases the old one.
 */
#include "instance/WKWorkItemInfo.h"

#include "instance/WKItemStateTally.h"

WKWorkItemInfo::~WKWorkItemInfo() {
    // The derived part is already destroyed here, so stopFollowing must use the stored function
    // and pointers, not the virtual hooks.
    stopFollowing();
}

void WKWorkItemInfo::followState(const std::shared_ptr<WKItemStateTally>& tally) {
    stopFollowing();
    if (tally == nullptr || !hasItem()) {
        return;
    }
    m_release = follow(tally);
    m_tally = tally.get();
    m_followed = itemIdentity();
}

bool WKWorkItemInfo::followedBy(const WKItemStateTally* tally) const {
    // False too once the record holds another instance than the one followed.
    return tally != nullptr && m_tally == tally && m_followed == itemIdentity();
}

void WKWorkItemInfo::stopFollowing() {
    if (m_release != nullptr) {
        const Release release = m_release;
        m_release = nullptr;
        release(m_followed, m_tally);
    }
    m_tally = nullptr;
    m_followed = nullptr;
}
