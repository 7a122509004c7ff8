#pragma once

#include <atomic>
#include <climits>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Mutex.h"
#include "common/ObservableReferable.h"
#include "common/logMessage.h"
#include "flow/CacheObserver.h"

// Shared objects kept under unique tags, name "%%%%%" number, the numbers
// handed out in increasing order and never again. Deleting an object that is
// still used elsewhere only marks it dirty; the cache drops it when the
// object reports that the cache's reference is the last one, and then tells
// its observers, which remove what belongs to it elsewhere. T is a Ref to an
// ObservableReferable: the cache uses its name (the tag), its observer and its
// count.
//
// Any thread may call it. Its lock is held only for the table and the
// counter; objects are destroyed and observers told after it is released, so
// an observer may call back into the cache. Whoever locks around the cache
// (the flow cache manager) takes its own lock first.
template <class T>
class Cache final : public RefObserver {
  public:
    static constexpr const char* kSeparator = "%%%%%";

    Cache() = default;
    // Drops every remaining object without telling the observers; the objects
    // that live on elsewhere no longer report to this cache.
    ~Cache() override;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The number after the first separator (leading digits; none gives 0), or
    // -1 for a text without separator.
    static int getTagNumber(const std::string& tag);
    // The text before the first separator, or the whole text.
    static std::string getNameFromTag(const std::string& tag);

    // Enters the object under a new tag of the name; with keepTag a name that
    // already is a tag of a number 0 or more keeps it and the numbers handed
    // out later lie above it. A tag that is present keeps its first object.
    // The object takes the tag as its name and this cache as its observer.
    std::string addItem(const std::string& name, const T& object, bool keepTag);
    // The object of the tag, dirty or not; empty when the tag is absent.
    T getItem(const std::string& tag);
    // Drops the object at once when only the cache holds it, else marks it
    // dirty; once closing, only marks it.
    void deleteItem(const std::string& tag);
    // The tags and objects not marked dirty, in tag order.
    std::vector<std::pair<std::string, T>> cleanItems();
    // The object's count fell to one: a dirty object that only the cache holds
    // is dropped now.
    void update(ObservableReferable* object) override;
    void updateObservers(const std::string& tag);
    void addObserver(CacheObserver* observer) { m_observers.push_back(observer); }
    // From now on update does nothing (the daemon shuts down).
    void setClosing() { m_closing = true; }

  private:
    struct CacheItem {
        bool dirty = false;
        T item;
    };

    static ObservableReferable* objectOf(const T& item) { return item.get(); }

    std::map<std::string, std::unique_ptr<CacheItem>> m_items;
    Mutex m_lock;
    int m_nextTagNumber = 0;
    std::atomic<bool> m_closing{false};
    std::list<CacheObserver*> m_observers;
};

template <class T>
Cache<T>::~Cache() {
    m_closing = true;
    std::map<std::string, std::unique_ptr<CacheItem>> items;
    {
        MutexGuard guard(m_lock);
        items.swap(m_items);
    }
    for (auto& entry : items) {
        if (entry.second->item != nullptr) {
            objectOf(entry.second->item)->setObserver(nullptr);
        }
    }
}

template <class T>
int Cache<T>::getTagNumber(const std::string& tag) {
    size_t separator = tag.find(kSeparator);
    if (separator == std::string::npos) {
        return -1;
    }
    // atoi's reading, without its undefined result for a number beyond int.
    long number = std::strtol(tag.c_str() + separator + std::char_traits<char>::length(kSeparator),
                              nullptr, 10);
    if (number > INT_MAX) {
        return INT_MAX;
    }
    if (number < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

template <class T>
std::string Cache<T>::getNameFromTag(const std::string& tag) {
    return tag.substr(0, tag.find(kSeparator));
}

template <class T>
std::string Cache<T>::addItem(const std::string& name, const T& object, bool keepTag) {
    std::string tag;
    {
        MutexGuard guard(m_lock);
        int number = keepTag ? getTagNumber(name) : -1;
        if (number < 0) {
            tag = name + kSeparator + std::to_string(m_nextTagNumber);
            if (m_nextTagNumber < INT_MAX) {
                ++m_nextTagNumber;
            }
        } else {
            tag = name;
            if (number < INT_MAX && m_nextTagNumber < number + 1) {
                m_nextTagNumber = number + 1;
            }
        }
        if (m_items.count(tag) == 0) {
            auto item = std::make_unique<CacheItem>();
            item->item = object;
            m_items.emplace(tag, std::move(item));
        }
    }
    logMessage("../common/Cache", 9, "Cache::addItem(tag=%s)", tag.c_str());
    objectOf(object)->setName(tag);
    objectOf(object)->setObserver(this);
    return tag;
}

template <class T>
T Cache<T>::getItem(const std::string& tag) {
    MutexGuard guard(m_lock);
    auto it = m_items.find(tag);
    return it != m_items.end() ? it->second->item : T();
}

template <class T>
void Cache<T>::deleteItem(const std::string& tag) {
    std::unique_ptr<CacheItem> dropped;
    {
        MutexGuard guard(m_lock);
        auto it = m_items.find(tag);
        if (it == m_items.end()) {
            return;
        }
        logMessage("../common/Cache", 9, "Cache::deleteItem(%s)", tag.c_str());
        int count = objectOf(it->second->item)->getCount();
        // While the daemon shuts down nothing leaves: the next start decides.
        if (count < 2 && !m_closing) {
            dropped = std::move(it->second);
            m_items.erase(it);
        } else {
            logMessage("../common/Cache", 9, "Cache::deleteItem() setting %s as dirty (refCnt=%d)",
                       tag.c_str(), count);
            it->second->dirty = true;
        }
    }
    if (dropped != nullptr) {
        dropped.reset();
        updateObservers(tag);
    }
}

template <class T>
std::vector<std::pair<std::string, T>> Cache<T>::cleanItems() {
    std::vector<std::pair<std::string, T>> items;
    MutexGuard guard(m_lock);
    for (const auto& entry : m_items) {
        if (!entry.second->dirty) {
            items.emplace_back(entry.first, entry.second->item);
        }
    }
    return items;
}

template <class T>
void Cache<T>::update(ObservableReferable* object) {
    if (m_closing) {
        return;
    }
    std::string tag = object->getName();
    logMessage("../common/Cache", 9, "Cache::update: tag=%s", tag.c_str());
    std::unique_ptr<CacheItem> dropped;
    {
        MutexGuard guard(m_lock);
        auto it = m_items.find(tag);
        // Only the object the cache holds under the tag: one that was turned
        // away as a second object of a tag reports here too.
        if (it != m_items.end() && it->second->dirty && objectOf(it->second->item) == object &&
            object->getCount() == 1) {
            logMessage("../common/Cache", 9, "Cache::update: deleting tag=%s", tag.c_str());
            dropped = std::move(it->second);
            m_items.erase(it);
        }
    }
    if (dropped != nullptr) {
        dropped.reset();
        updateObservers(tag);
    }
}

template <class T>
void Cache<T>::updateObservers(const std::string& tag) {
    logMessage("../common/Cache", 9, "Cache::updateObservers: tag=%s", tag.c_str());
    for (CacheObserver* observer : m_observers) {
        logMessage("../common/Cache", 9, "Cache::updateObservers(): invoking update()");
        observer->update(0, tag);
    }
}
