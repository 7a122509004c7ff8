#pragma once

#include <list>
#include <string>
#include <vector>

#include "storage/WKCachedInstance.h"

// What the removal policies and the listings may ask of the finished-instance
// cache; each question takes the cache's lock on its own, so the cache may
// change between two of them.
class WKInstanceCacheReader {
  public:
    virtual ~WKInstanceCacheReader() = default;

    // A non-empty name: the list becomes that definition's ids (false when it
    // has none). An empty name: every id is appended, by definition name, then
    // in the order the instances were cached (true).
    virtual bool getInstanceIds(const std::string& flowName, std::list<long>& ids) = 0;
    // Every definition name that has cached instances, in byte order.
    virtual void getFlowNames(std::vector<std::string>& names) = 0;
    // A copy of the record; false when the id is not cached.
    virtual bool getCachedInstance(long id, WKCachedInstance& record) = 0;
};
