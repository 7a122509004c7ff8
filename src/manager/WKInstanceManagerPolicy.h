#pragma once

#include <list>
#include <string>

class WKInstanceCacheReader;

// A rule that picks finished flow instances to remove. It reads the cache and
// changes nothing; the instance manager removes what it lists.
class WKInstanceManagerPolicy {
  public:
    WKInstanceManagerPolicy() = default;
    virtual ~WKInstanceManagerPolicy() = default;
    WKInstanceManagerPolicy(const WKInstanceManagerPolicy&) = delete;
    WKInstanceManagerPolicy& operator=(const WKInstanceManagerPolicy&) = delete;

    // Appends the ids to remove; true on success.
    virtual bool applyPolicy(WKInstanceCacheReader& cache, std::list<long>& ids) = 0;
    virtual std::string getPolicyType() const = 0;
    virtual int getPolicyLife() const = 0;
};
