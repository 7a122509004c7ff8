#pragma once

#include <map>

#include "common/WKDateTime.h"
#include "instance/WKJobStateTally.h"

// The job state of one job array element. It reads and assigns as an int; an
// element that lives in a record's element map also keeps the map's tally of
// states current, whichever code assigns it. A copy belongs to no map.
class WKJobArrayElementState final {
  public:
    WKJobArrayElementState() = default;
    WKJobArrayElementState(int state) : m_state(state) {}  // NOLINT: an int by design
    WKJobArrayElementState(const WKJobArrayElementState& other) : m_state(other.m_state) {}
    WKJobArrayElementState& operator=(const WKJobArrayElementState& other) {
        set(other.m_state);
        return *this;
    }
    WKJobArrayElementState& operator=(int state) {
        set(state);
        return *this;
    }
    operator int() const { return m_state; }  // NOLINT: reads as an int by design

  private:
    friend class WKJobArrayElementMap;
    void set(int state) {
        if (m_tally != nullptr) {
            m_tally->move(m_state, state);
        }
        m_state = state;
    }

    int m_state = 0;
    WKJobStateTally* m_tally = nullptr;
};

// One index of a job array: its job state, as the controller keeps it from
// the element's job events, its exit code and its times. An element has
// failed in Exit (9) or Killed (8).
class WKJobArrayElementInfo final {
  public:
    bool hasFailed() const;

    WKJobArrayElementState m_state;
    int m_exitCode = 0;
    WKDateTime m_startTime;
    WKDateTime m_finishTime;
};

// A job array's elements by index, with the tally of their states kept as
// elements come, go and change state, for the counts the dependency
// generators publish on every element event. Offers the map operations the
// engine uses; whatever it hands out keeps the tally right.
class WKJobArrayElementMap final {
  public:
    using Map = std::map<int, WKJobArrayElementInfo>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    WKJobArrayElementMap() = default;
    // The tally points into the map: it neither moves nor copies.
    WKJobArrayElementMap(const WKJobArrayElementMap&) = delete;
    WKJobArrayElementMap& operator=(const WKJobArrayElementMap&) = delete;

    iterator begin() { return m_elements.begin(); }
    iterator end() { return m_elements.end(); }
    const_iterator begin() const { return m_elements.begin(); }
    const_iterator end() const { return m_elements.end(); }
    iterator find(int index) { return m_elements.find(index); }
    const_iterator find(int index) const { return m_elements.find(index); }
    iterator lower_bound(int index) { return m_elements.lower_bound(index); }
    size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    WKJobArrayElementInfo& at(int index) { return m_elements.at(index); }
    const WKJobArrayElementInfo& at(int index) const { return m_elements.at(index); }
    WKJobArrayElementInfo& operator[](int index) {
        auto [it, added] = m_elements.try_emplace(index);
        if (added) {
            adopt(it->second);
        }
        return it->second;
    }
    std::pair<iterator, bool> emplace(int index, const WKJobArrayElementInfo& element) {
        auto result = m_elements.emplace(index, element);
        if (result.second) {
            adopt(result.first->second);
        }
        return result;
    }
    void clear() {
        m_elements.clear();
        m_tally.clear();
    }
    // Takes the elements over, as read from an archive.
    void assign(Map&& elements) {
        clear();
        m_elements = std::move(elements);
        for (auto& element : m_elements) {
            adopt(element.second);
        }
    }
    const Map& elements() const { return m_elements; }
    const WKJobStateTally& tally() const { return m_tally; }

  private:
    void adopt(WKJobArrayElementInfo& element) {
        element.m_state.m_tally = &m_tally;
        m_tally.add(element.m_state);
    }

    Map m_elements;
    WKJobStateTally m_tally;
};

class WKArchive;

// "<WKJobArrayElementInfo>", state, exit code, start and finish time,
// "</WKJobArrayElementInfo>" (WKStorageException 6231 or 6232 when broken).
WKArchive& operator<<(WKArchive& ar, const WKJobArrayElementInfo& element);
WKArchive& operator>>(WKArchive& ar, WKJobArrayElementInfo& element);
