#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Which items follow which jobs through a "link", as the exception
// generators keep it for relaying a linked job's Misschedule: one pair for
// each linked job and item, looked up by the job when its Misschedule comes
// and by the item when it is let go. Both ways are kept, so that letting go
// of one item never walks the links of every other active instance; the
// names are held once, by the job's side, for a generator keeps a pair for
// every link of every active instance.
//
// Not locked: its generator guards it.
class WKItemLinks final {
  public:
    WKItemLinks() = default;
    // The item's side points into the job's: a copy would point into the
    // original.
    WKItemLinks(const WKItemLinks&) = delete;
    WKItemLinks& operator=(const WKItemLinks&) = delete;

    // Enters the pair unless it is there; false when it was.
    bool add(const std::string& job, const std::string& item);
    // The items that follow the job, in the order they were linked.
    std::vector<std::string> itemsOf(const std::string& job) const;
    bool hasItems(const std::string& job) const { return m_byJob.count(job) > 0; }
    // Takes out every pair of the item; the jobs it followed, in job order.
    std::vector<std::string> removeItem(const std::string& item);
    // Takes out every pair of the job.
    void removeJob(const std::string& job);
    size_t size() const { return m_byJob.size(); }
    void clear();

  private:
    using ByJob = std::multimap<std::string, std::string>;
    // Job to item; each pair once.
    ByJob m_byJob;
    // Item to its pair in m_byJob, keyed by the item's name as that pair
    // holds it: an entry goes before its pair does.
    using ByItem = std::multimap<std::string_view, ByJob::iterator, std::less<>>;
    ByItem m_byItem;
    // Where the last add left off: the first pair of its job and its item's
    // entry. Valid while m_hinted; anything taken out clears it.
    ByJob::iterator m_jobHint;
    ByItem::iterator m_itemHint;
    bool m_hinted = false;
};
