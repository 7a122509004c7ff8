#include "exception/WKItemLinks.h"

#include <algorithm>
#include <system_error>
#include <thread>

bool WKItemLinks::add(const std::string& job, const std::string& item) {
    auto range = m_byJob.equal_range(job);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == item) {
            return false;
        }
    }
    const ByJob::iterator pair = m_byJob.emplace(job, item);
    m_byItem.emplace(std::string_view(pair->second), pair);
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
