#pragma once

#include <string>
#include <vector>

// The elements of a local job array. The monitor runs each element of a
// submission ("<id>:<flow>:<array>%<n>") as a job of its own, named after the
// submission with its index in brackets ("...%1[2]"), so that its status
// file, its place under QN_LOCAL_JOBS_LIMIT and its end are the element's.
class WKLocalArrayElement final {
  public:
    // The monitor's name of the element of that index.
    static std::string nameOf(const std::string& submission, int index);
    // Whether the monitor's name is that of an element, and of which
    // submission and index.
    [[nodiscard]] static bool split(const std::string& name, std::string& submission, int& index);
    // Every index the list names, in its order; WKCommonException for a list
    // that cannot be read.
    static std::vector<int> indexesOf(const std::string& indexList);
};
