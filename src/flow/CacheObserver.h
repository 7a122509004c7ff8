#pragma once

#include <string>

// Told by a Cache after it has dropped the object stored under a tag, so that
// what belongs to that object elsewhere (its stored file) can go too. The
// cache calls it after releasing its own lock, so it may call back into the
// cache.
class CacheObserver {
  public:
    virtual ~CacheObserver() = default;
    // The cache always passes 0 as the flag.
    virtual void update(int flag, const std::string& tag) = 0;
};
