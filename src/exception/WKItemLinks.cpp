#include "exception/WKItemLinks.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// Erases the pair from one direction of the book.
void erasePair(std::multimap<std::string, std::string>& book, const std::string& key,
               const std::string& value) {
    auto range = book.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == value) {
            book.erase(it);
            return;
        }
    }
}

}  // namespace

bool WKItemLinks::add(const std::string& job, const std::string& item) {
    auto range = m_byJob.equal_range(job);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == item) {
            return false;
        }
    }
    m_byJob.emplace(job, item);
    m_byItem.emplace(item, job);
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
    auto range = m_byItem.equal_range(item);
    for (auto it = range.first; it != range.second; ++it) {
        jobs.push_back(it->second);
        erasePair(m_byJob, it->second, item);
    }
    m_byItem.erase(range.first, range.second);
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

void WKItemLinks::removeJob(const std::string& job) {
    auto range = m_byJob.equal_range(job);
    for (auto it = range.first; it != range.second; ++it) {
        erasePair(m_byItem, it->second, job);
    }
    m_byJob.erase(range.first, range.second);
}

void WKItemLinks::clear() {
    // A daemon going down with hundreds of thousands of active instances
    // holds millions of pairs, each a few blocks in both books: the two
    // books go at once.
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
