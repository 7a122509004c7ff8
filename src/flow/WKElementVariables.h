#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The built-in variables of flow array elements, held once for a run of
// elements instead of once in each element's scope. Every element of an
// array stores its index, its full name and its short name (and a replaced
// definition its id and name) in its own scope, and every scope inside an
// element its full and short name: values its scope text alone gives. Kept
// as map entries, a hundred thousand elements left that many small scopes
// behind for as long as the instance stayed stored, scattered over the pages
// that the elements' own objects had used, so that the daemon kept most of
// what a large array had taken long after it had left.
//
// A scope with an index ("(" digits ")", the last such part of its text)
// belongs to a group: the same text with any other index in its place. A
// group keeps runs of indices with the names marked for each; a whole array
// of elements set up alike is one run. A mark answers exactly what the
// stored value would: the value is derived from the scope text when asked
// for, and only a value equal to that derivation is ever taken as a mark.
//
// Not locked: the variable manager holds its scope table's lock around
// every call.
class WKElementVariables final {
  public:
    using VariableMap = std::map<std::string, std::string>;

    // The names derivable from a scope text, with the values they have in
    // it: QN_FLOW_ID (the text up to its first ":"), QN_FLOW_NAME (the text),
    // QN_FLOW_FULL_NAME (fullName), QN_FLOW_SHORT_NAME (shortName) and, in the
    // scope of an element itself, QN_FLOW_INDEX (its index). False for any
    // other name, and for QN_FLOW_INDEX in a scope that is no element's.
    static bool derive(const std::string& scope, const std::string& name, std::string& value);
    // A flow instance's name without an index after its last ":", which
    // belongs to the instance itself as an element: 12:ops:nightly(4) gives
    // 12:ops:nightly, 12:ops:fa(2):inner stays as it is.
    static std::string fullName(const std::string& name);
    // The part after the last ":" (all of it without one) up to its first
    // "(": 12:ops:nightly(4) gives nightly.
    static std::string shortName(const std::string& name);

    // Takes the variable as a mark when the scope has an index and the value
    // is the one derive gives; false, and nothing kept, otherwise.
    [[nodiscard]] bool mark(const std::string& scope, const std::string& name,
                            const std::string& value);
    // Forgets the mark of the name in the scope; whether there was one.
    // `emptied` tells whether the scope has no mark left afterwards.
    bool unmark(const std::string& scope, const std::string& name, bool* emptied = nullptr);
    // The value of a marked name, as derive gives it.
    [[nodiscard]] bool find(const std::string& scope, const std::string& name,
                            std::string& value) const;
    // The marked names of the scope with their values, into the map.
    void addTo(const std::string& scope, VariableMap& into) const;
    // Every scope holding a mark, in the order of their texts (as the scope
    // table orders its own). What the visit is given lives until it returns.
    void forEachScope(const std::function<void(const std::string& scope)>& visit) const;
    // Forgets every mark of each scope for which `drop` answers true. Asked
    // once for a whole group when its scopes all lie in one instance (the
    // instance id, the text before the first ":", is part of what they
    // share), else for each scope.
    void dropScopes(const std::function<bool(const std::string& scope)>& drop);
    void clear() { m_groups.clear(); }
    bool empty() const { return m_groups.empty(); }

  private:
    // One name a bit.
    enum Mark : uint8_t {
        kId = 1,
        kName = 2,
        kFullName = 4,
        kShortName = 8,
        kIndex = 16,
    };
    struct Run {
        int last;
        uint8_t marks;
    };
    // First index of a run → the run; runs never overlap, and two that touch
    // have different marks.
    using Runs = std::map<int, Run>;
    struct Group {
        // The scope text before "(" index ")" and after it.
        std::string prefix;
        std::string suffix;
        Runs runs;
        std::string scopeOf(int index) const;
    };
    // Where a scope's index stands: the "(" and ")" around it and its value.
    struct Parts {
        size_t open;
        size_t close;
        int index;
    };
    // False for a scope without an index as an element's name writes it.
    static bool split(const std::string& scope, Parts& parts);
    // The key of the scope's group: the scope with "()" in place of its index.
    static std::string keyOf(const std::string& scope, const Parts& parts);
    static uint8_t markOf(const std::string& name);
    static uint8_t marksAt(const Runs& runs, int index);
    static void setMarks(Runs& runs, int index, uint8_t marks);

    std::map<std::string, Group> m_groups;
};
