/*
 * Keeps a short list of written definition texts, newest first, in one object shared by the whole
 * process. A lookup copies out a text that still matches the current revision, and storing one
 * replaces its predecessor and trims the tail. One mutex guards the list, while the texts are
 * immutable and shared, so they can be read after it is released.
 */
#include "storage/WKWrittenDefinitions.h"

#include <utility>

#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlow.h"

WKWrittenDefinitions& WKWrittenDefinitions::instance() {
    static WKWrittenDefinitions written;
    return written;
}

bool WKWrittenDefinitions::append(const WKFlow& flow, bool olderClient, std::string& out) {
    std::shared_ptr<const std::string> text;
    {
        MutexGuard guard(m_lock);
        const uint64_t revision = WKDefinitionRevision::current();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->serial != flow.getSerial() || it->olderClient != olderClient) {
                continue;
            }
            // Storing removes the earlier entry of the same serial and kind, so no second match
            // can follow and the search may end here.
            if (it->revision != revision) {
                m_entries.erase(it);
                return false;
            }
            // This reference keeps the text alive if another thread drops the entry once the lock
            // is gone.
            text = it->text;
            break;
        }
    }
    if (text == nullptr) {
        return false;
    }
    // Copied outside the lock: a text may be megabytes long.
    out += *text;
    return true;
}

void WKWrittenDefinitions::keep(const WKFlow& flow, bool olderClient, uint64_t revision,
                                std::string text) {
    if (text.size() < kMinBytes || text.size() > kMaxBytes) {
        return;
    }
    auto kept = std::make_shared<const std::string>(std::move(text));
    MutexGuard guard(m_lock);
    // Compared under the lock: a definition changed while the text was being written makes it
    // stale before it is stored.
    if (WKDefinitionRevision::current() != revision) {
        return;
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Texts of an older revision are never served again.
        if ((it->serial == flow.getSerial() && it->olderClient == olderClient) ||
            it->revision != revision) {
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    m_entries.insert(m_entries.begin(), Entry{flow.getSerial(), olderClient, revision, kept});
    size_t bytes = 0;
    size_t count = 0;
    // Counts the newest entries that fit. With three texts of 30 MiB, two make 60, the third would
    // make 90 and exceed 64, so count stops at 2. The new entry fits by itself, having passed the
    // size check above.
    for (const Entry& entry : m_entries) {
        if (count == kEntries || bytes + entry.text->size() > kMaxBytes) {
            break;
        }
        bytes += entry.text->size();
        ++count;
    }
    m_entries.resize(count);
}

void WKWrittenDefinitions::clear() {
    MutexGuard guard(m_lock);
    m_entries.clear();
}
