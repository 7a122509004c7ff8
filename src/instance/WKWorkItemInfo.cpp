#include "instance/WKWorkItemInfo.h"

#include "instance/WKItemStateTally.h"

WKWorkItemInfo::~WKWorkItemInfo() {
    stopFollowing();
}

void WKWorkItemInfo::followState(const std::shared_ptr<WKItemStateTally>& tally) {
    stopFollowing();
    if (tally == nullptr || !hasItem()) {
        return;
    }
    m_unfollow = follow(tally);
    m_tally = tally.get();
    m_followed = itemIdentity();
}

bool WKWorkItemInfo::followedBy(const WKItemStateTally* tally) const {
    return tally != nullptr && m_tally == tally && m_followed == itemIdentity();
}

void WKWorkItemInfo::stopFollowing() {
    if (m_unfollow) {
        m_unfollow();
        m_unfollow = nullptr;
    }
    m_tally = nullptr;
    m_followed = nullptr;
}
