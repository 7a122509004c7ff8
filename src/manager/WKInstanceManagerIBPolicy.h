#pragma once

#include "manager/WKInstanceManagerPolicy.h"

// Keeps the newest finished instances of every flow definition name (all its
// versions together): those beyond the number, earliest finished first, go.
class WKInstanceManagerIBPolicy final : public WKInstanceManagerPolicy {
  public:
    static constexpr const char* kType = "WK_IM_IPolicy";

    explicit WKInstanceManagerIBPolicy(int instancesKept) : m_instancesKept(instancesKept) {}

    bool applyPolicy(WKInstanceCacheReader& cache, std::list<long>& ids) override;
    std::string getPolicyType() const override { return kType; }
    int getPolicyLife() const override { return m_instancesKept; }

  private:
    int m_instancesKept;
};
