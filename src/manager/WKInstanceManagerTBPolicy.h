#pragma once

#include "manager/WKInstanceManagerPolicy.h"

// Removes the instances that finished longer ago than a number of days; one
// exactly that old stays.
class WKInstanceManagerTBPolicy final : public WKInstanceManagerPolicy {
  public:
    static constexpr const char* kType = "WK_IM_TPolicy";

    explicit WKInstanceManagerTBPolicy(int days) : m_days(days) {}

    bool applyPolicy(WKInstanceCacheReader& cache, std::list<long>& ids) override;
    std::string getPolicyType() const override { return kType; }
    int getPolicyLife() const override { return m_days; }

    // The lifetime in seconds, in 64 bits.
    long long lifetimeSeconds() const { return static_cast<long long>(m_days) * 86400LL; }

  private:
    int m_days;
};
