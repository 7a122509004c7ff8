/*
 * Remembers as bits which of the five QN_FLOW_ variables an indexed scope has, and works their
 * values out from the scope's text instead of storing them. split cuts a scope at its last index,
 * and scopes that differ only there share one group, whose runs map spans of indices to marks.
 * mark, unmark and find go from scope to group to run, while forEachScope and dropScopes rebuild
 * the scope texts from the runs. A value that the text would not give is refused by mark.
 */
#include "flow/WKElementVariables.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <queue>
#include <string_view>
#include <vector>

namespace {

const char* const kIdName = "QN_FLOW_ID";
const char* const kNameName = "QN_FLOW_NAME";
const char* const kFullNameName = "QN_FLOW_FULL_NAME";
const char* const kShortNameName = "QN_FLOW_SHORT_NAME";
const char* const kIndexName = "QN_FLOW_INDEX";

// An index's decimal text into the buffer; its length.
size_t decimal(int index, char (&buffer)[16]) {
    auto end = std::to_chars(buffer, buffer + sizeof buffer, index).ptr;
    return static_cast<size_t>(end - buffer);
}

// The order of two indices' scope texts within one group: that of their
// decimal texts, a text before any longer one it begins (")" sorts before
// every digit).
bool decimalBefore(int a, int b) {
    char left[16];
    char right[16];
    // Text order, not number order: 1 comes before 10, and 10 before 2.
    size_t leftSize = decimal(a, left);
    size_t rightSize = decimal(b, right);
    return std::string_view(left, leftSize) < std::string_view(right, rightSize);
}

}  // namespace

std::string WKElementVariables::fullName(const std::string& name) {
    // Only an index after the last ":" belongs to the instance itself; one
    // further up belongs to a flow array element above it.
    size_t paren = name.rfind('(');
    // So "7:u:F(3)" gives "7:u:F", while "7:u:F(3):G" stays whole, its last colon being behind the
    // parenthesis. A name without a colon, such as "F(3)", also stays whole.
    size_t colon = name.rfind(':');
    if (paren != std::string::npos && colon != std::string::npos && colon < paren) {
        return name.substr(0, paren);
    }
    return name;
}

std::string WKElementVariables::shortName(const std::string& name) {
    size_t colon = name.rfind(':');
    // For "7:u:F(3):G(2)" the part after the last colon is "G(2)", which is cut to "G". Unlike in
    // fullName, a name without a colon loses its index too.
    std::string text = colon == std::string::npos ? name : name.substr(colon + 1);
    size_t paren = text.find('(');
    if (paren != std::string::npos) {
        text.erase(paren);
    }
    return text;
}

uint8_t WKElementVariables::markOf(const std::string& name) {
    if (name.compare(0, 8, "QN_FLOW_") != 0) {
        return 0;
    }
    if (name == kIdName) {
        return kId;
    }
    if (name == kNameName) {
        return kName;
    }
    if (name == kFullNameName) {
        return kFullName;
    }
    if (name == kShortNameName) {
        return kShortName;
    }
    if (name == kIndexName) {
        return kIndex;
    }
    return 0;
}

bool WKElementVariables::split(const std::string& scope, Parts& parts) {
    // "7:u:F(3):G" splits into open 5, close 7 and index 3; what follows the close becomes the
    // group's suffix. An open at 0 is refused, so a prefix is never empty.
    size_t open = scope.rfind('(');
    if (open == std::string::npos || open == 0) {
        return false;
    }
    size_t close = scope.find(')', open + 1);
    if (close == std::string::npos) {
        return false;
    }
    // Only the index as an element's name writes it: the text it gives back
    // must be the scope itself.
    const char* first = scope.data() + open + 1;
    const char* last = scope.data() + close;
    // "F(03)" would come back as "F(3)", a different scope, so a leading zero is refused; ten
    // digits are as many as a 32-bit INT_MAX has.
    if (first == last || *first == '0' || last - first > 10) {
        return false;
    }
    int value = 0;
    auto parsed = std::from_chars(first, last, value);
    // Catches what the length test lets through: a ten-digit number above INT_MAX, trailing
    // characters as in "3a", and negative numbers.
    if (parsed.ec != std::errc() || parsed.ptr != last || value < 1) {
        return false;
    }
    parts = Parts{open, close, value};
    return true;
}

std::string WKElementVariables::keyOf(const std::string& scope, const Parts& parts) {
    std::string key;
    key.reserve(scope.size());
    // The emptied index makes the key: "7:u:F(3):G" and "7:u:F(8):G" both yield "7:u:F():G". The
    // suffix holds no "(", since split takes the last one, so different pairs of prefix and suffix
    // cannot share a key.
    key.append(scope, 0, parts.open).append("()").append(scope, parts.close + 1);
    return key;
}

bool WKElementVariables::derive(const std::string& scope, const std::string& name,
                                std::string& value) {
    switch (markOf(name)) {
        case kId:
            value = scope.substr(0, scope.find(':'));
            return true;
        case kName:
            value = scope;
            return true;
        case kFullName:
            value = fullName(scope);
            return true;
        case kShortName:
            value = shortName(scope);
            return true;
        case kIndex: {
            Parts parts{};
            // The index must end the scope: "7:u:F(3)" gives "3", but "7:u:F(3):G" has no index of
            // its own and leaves value untouched.
            if (!split(scope, parts) || parts.close + 1 != scope.size()) {
                return false;
            }
            value = std::to_string(parts.index);
            return true;
        }
        default:
            return false;
    }
}

std::string WKElementVariables::Group::scopeOf(int index) const {
    char digits[16];
    size_t size = decimal(index, digits);
    std::string scope;
    scope.reserve(prefix.size() + size + 2 + suffix.size());
    scope.append(prefix).append(1, '(').append(digits, size).append(1, ')').append(suffix);
    return scope;
}

uint8_t WKElementVariables::marksAt(const Runs& runs, int index) {
    // Runs are keyed by their first index and never overlap, so only the last run starting at or
    // before the index can hold it. With runs 1-5 and 8-9, index 6 finds 1-5, whose end is too
    // low, and gets 0.
    auto after = runs.upper_bound(index);
    if (after == runs.begin()) {
        return 0;
    }
    auto run = std::prev(after);
    return run->second.last >= index ? run->second.marks : 0;
}

// Replaces an index's marks, with 0 taking it out, and keeps the runs disjoint, free of zero marks
// and joined where equal ones touch. Clearing 3 in a run 1-5 leaves 1-2 and 4-5; setting the same
// marks again restores 1-5.
void WKElementVariables::setMarks(Runs& runs, int index, uint8_t marks) {
    auto after = runs.upper_bound(index);
    if (after != runs.begin()) {
        auto run = std::prev(after);
        if (run->second.last >= index) {
            if (run->second.marks == marks) {
                return;
            }
            // Copied first, because the erase invalidates the iterator and both remaining pieces
            // need the old values.
            const int first = run->first;
            const Run old = run->second;
            runs.erase(run);
            if (first < index) {
                runs.emplace(first, Run{index - 1, old.marks});
            }
            if (index < old.last) {
                runs.emplace(index + 1, Run{old.last, old.marks});
            }
        }
    }
    if (marks == 0) {
        return;
    }
    // Runs that touch with the same marks become one: elements set up one
    // after another grow a single run.
    int first = index;
    int last = index;
    after = runs.upper_bound(index);
    if (after != runs.begin()) {
        auto left = std::prev(after);
        if (left->second.last == index - 1 && left->second.marks == marks) {
            first = left->first;
            runs.erase(left);
        }
    }
    // Keeps index + 1 from overflowing; no run can begin after INT_MAX.
    if (index < INT_MAX) {
        auto right = runs.find(index + 1);
        if (right != runs.end() && right->second.marks == marks) {
            last = right->second.last;
            runs.erase(right);
        }
    }
    runs.emplace(first, Run{last, marks});
}

// Records a variable only if its value equals the derived one. A refusal changes nothing, so a
// mark set earlier for the same name stays until unmark removes it.
bool WKElementVariables::mark(const std::string& scope, const std::string& name,
                              const std::string& value) {
    const uint8_t bit = markOf(name);
    if (bit == 0) {
        return false;
    }
    Parts parts{};
    if (!split(scope, parts)) {
        return false;
    }
    std::string derived;
    if (!derive(scope, name, derived) || derived != value) {
        return false;
    }
    auto [group, made] = m_groups.try_emplace(keyOf(scope, parts));
    if (made) {
        group->second.prefix = scope.substr(0, parts.open);
        group->second.suffix = scope.substr(parts.close + 1);
    }
    Runs& runs = group->second.runs;
    setMarks(runs, parts.index, static_cast<uint8_t>(marksAt(runs, parts.index) | bit));
    return true;
}

// emptied is written only when a mark was removed, and tells whether the scope has none left.
bool WKElementVariables::unmark(const std::string& scope, const std::string& name, bool* emptied) {
    const uint8_t bit = markOf(name);
    Parts parts{};
    if (bit == 0 || m_groups.empty() || !split(scope, parts)) {
        return false;
    }
    auto group = m_groups.find(keyOf(scope, parts));
    if (group == m_groups.end()) {
        return false;
    }
    Runs& runs = group->second.runs;
    const uint8_t marks = marksAt(runs, parts.index);
    if ((marks & bit) == 0) {
        return false;
    }
    const uint8_t left = static_cast<uint8_t>(marks & ~bit);
    setMarks(runs, parts.index, left);
    if (emptied != nullptr) {
        *emptied = left == 0;
    }
    if (runs.empty()) {
        m_groups.erase(group);
    }
    return true;
}

bool WKElementVariables::find(const std::string& scope, const std::string& name,
                              std::string& value) const {
    const uint8_t bit = markOf(name);
    Parts parts{};
    if (bit == 0 || m_groups.empty() || !split(scope, parts)) {
        return false;
    }
    auto group = m_groups.find(keyOf(scope, parts));
    if (group == m_groups.end() || (marksAt(group->second.runs, parts.index) & bit) == 0) {
        return false;
    }
    return derive(scope, name, value);
}

void WKElementVariables::addTo(const std::string& scope, VariableMap& into) const {
    Parts parts{};
    if (m_groups.empty() || !split(scope, parts)) {
        return;
    }
    auto group = m_groups.find(keyOf(scope, parts));
    if (group == m_groups.end()) {
        return;
    }
    const uint8_t marks = marksAt(group->second.runs, parts.index);
    for (const char* name : {kIdName, kNameName, kFullNameName, kShortNameName, kIndexName}) {
        std::string value;
        if ((marks & markOf(name)) != 0 && derive(scope, name, value)) {
            into.emplace(name, value);
        }
    }
}

void WKElementVariables::forEachScope(
    const std::function<void(const std::string& scope)>& visit) const {
    // Each group's scopes in order, then merged by their texts. Only the
    // indices are held meanwhile, and one text for each group.
    struct Stream {
        const Group* group;
        std::vector<int> indices;
        size_t at;
        std::string text;
    };
    std::vector<Stream> streams;
    streams.reserve(m_groups.size());
    for (const auto& entry : m_groups) {
        Stream stream{&entry.second, {}, 0, {}};
        for (const auto& run : entry.second.runs) {
            for (long index = run.first; index <= run.second.last; ++index) {
                stream.indices.push_back(static_cast<int>(index));
            }
        }
        if (stream.indices.empty()) {
            continue;
        }
        // Prefix and suffix are the same throughout a group, so ordering the indices by their
        // decimal texts orders the scopes.
        std::sort(stream.indices.begin(), stream.indices.end(), decimalBefore);
        stream.text = stream.group->scopeOf(stream.indices.front());
        streams.push_back(std::move(stream));
    }
    auto later = [&streams](size_t a, size_t b) { return streams[a].text > streams[b].text; };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t n = 0; n < streams.size(); ++n) {
        heads.push(n);
    }
    while (!heads.empty()) {
        const size_t n = heads.top();
        heads.pop();
        Stream& stream = streams[n];
        // The stream leaves the queue before its text changes, because the queue orders by that
        // text. The streams point into m_groups, so visit must not remove marks, which can erase a
        // group.
        visit(stream.text);
        if (++stream.at < stream.indices.size()) {
            stream.text = stream.group->scopeOf(stream.indices[stream.at]);
            heads.push(n);
        }
    }
}

void WKElementVariables::dropScopes(const std::function<bool(const std::string& scope)>& drop) {
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        Runs& runs = group->second.runs;
        if (runs.empty()) {
            group = m_groups.erase(group);
            continue;
        }
        // A colon in the prefix means the index comes after the first colon, so the text before
        // that colon is the same for the whole group. drop is asked once, for the lowest index,
        // and its answer covers every scope there; it must therefore not depend on the index.
        if (group->second.prefix.find(':') != std::string::npos) {
            if (drop(group->second.scopeOf(runs.begin()->first))) {
                group = m_groups.erase(group);
            } else {
                ++group;
            }
            continue;
        }
        // Collected first, because setMarks erases and splits the runs being walked.
        std::vector<int> dropped;
        for (const auto& run : runs) {
            for (long index = run.first; index <= run.second.last; ++index) {
                if (drop(group->second.scopeOf(static_cast<int>(index)))) {
                    dropped.push_back(static_cast<int>(index));
                }
            }
        }
        for (int index : dropped) {
            setMarks(runs, index, 0);
        }
        group = runs.empty() ? m_groups.erase(group) : std::next(group);
    }
}
