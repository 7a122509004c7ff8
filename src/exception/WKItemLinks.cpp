#include "exception/WKItemLinks.h"

#include <algorithm>
#include <system_error>
#include <thread>

bool WKItemLinks::add(const std::string& job, const std::string& item) {
    // The new pair goes right after the job's last one, which keeps the
    // order linked. A start enters a link for every item of hundreds of
    // thousands of instances, an instance's items one after another, and
    // each search of books that large costs a cache miss at nearly every
    // step: the job's first pair and the place of the last item entered are
    // kept from the last call (until anything is taken out), which spares
    // the searches while the links of one instance come in.
    ByJob::iterator end;
    if (m_hinted && m_jobHint->first == job) {
        end = m_jobHint;
    } else {
        end = m_byJob.lower_bound(job);
    }
    const ByJob::iterator first = end;
    for (; end != m_byJob.end() && end->first == job; ++end) {
        if (end->second == item) {
            return false;
        }
    }
    const ByJob::iterator pair = m_byJob.emplace_hint(end, job, item);
    const std::string_view name(pair->second);
    const ByItem::iterator entry =
        m_hinted ? m_byItem.emplace_hint(m_itemHint, name, pair) : m_byItem.emplace(name, pair);
    m_jobHint = first == end ? pair : first;
    m_itemHint = entry;
    m_hinted = true;
    return true;
}

std::vector<std::string> WKItemLinks::itemsOf(const std::string& job) const {
    std::vector<std::string> items;
    auto range = m_byJob.equal_range(job);
    for (auto it = range.first; it != range.second; ++it) {
        items.push_back(it->second);
    }
    return items;
}

std::vector<std::string> WKItemLinks::removeItem(const std::string& item) {
    m_hinted = false;
    std::vector<std::string> jobs;
    std::vector<ByJob::iterator> pairs;
    auto range = m_byItem.equal_range(std::string_view(item));
    for (auto it = range.first; it != range.second; ++it) {
        jobs.push_back(it->second->first);
        pairs.push_back(it->second);
    }
    // The entries first: their keys are the pairs' own names.
    m_byItem.erase(range.first, range.second);
    for (const ByJob::iterator& pair : pairs) {
        m_byJob.erase(pair);
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

void WKItemLinks::removeJob(const std::string& job) {
    m_hinted = false;
    auto range = m_byJob.equal_range(job);
    for (auto pair = range.first; pair != range.second; ++pair) {
        auto entries = m_byItem.equal_range(std::string_view(pair->second));
        for (auto it = entries.first; it != entries.second; ++it) {
            if (it->second == pair) {
                m_byItem.erase(it);
                break;
            }
        }
    }
    m_byJob.erase(range.first, range.second);
}

void WKItemLinks::clear() {
    m_hinted = false;
    // A daemon going down with hundreds of thousands of active instances
    // holds millions of pairs: the two books go at once. The item's book
    // only points into the job's and reads nothing of it as it goes.
    constexpr size_t kLargeBook = 65536;
    std::thread other;
    if (m_byItem.size() >= kLargeBook) {
        try {
            other = std::thread([this] { m_byItem.clear(); });
        } catch (const std::system_error&) {
            // No thread to be had: this one clears both.
        }
    }
    m_byJob.clear();
    if (other.joinable()) {
        other.join();
    }
    m_byItem.clear();
}
