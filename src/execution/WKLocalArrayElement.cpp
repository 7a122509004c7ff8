#include "execution/WKLocalArrayElement.h"

#include <cstdint>

#include "common/WKUtils.h"

std::string WKLocalArrayElement::nameOf(const std::string& submission, int index) {
    return submission + "[" + std::to_string(index) + "]";
}

bool WKLocalArrayElement::split(const std::string& name, std::string& submission, int& index) {
    const size_t open = name.rfind('[');
    if (open == std::string::npos || name.size() < open + 3 || name.back() != ']' ||
        name.find('%') == std::string::npos || name.find('%') > open) {
        return false;
    }
    int64_t value = 0;
    for (size_t at = open + 1; at + 1 < name.size(); ++at) {
        const char c = name[at];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) {
            return false;
        }
    }
    if (value < 1) {
        return false;
    }
    submission = name.substr(0, open);
    index = static_cast<int>(value);
    return true;
}

std::vector<int> WKLocalArrayElement::indexesOf(const std::string& indexList) {
    std::vector<WKIndexRange> ranges;
    parseIndexList(indexList, ranges);
    std::vector<int> indexes;
    for (const WKIndexRange& range : ranges) {
        const int64_t step = range.step > 0 ? range.step : 1;
        // In 64 bits: an end of 2147483647 must not wrap the index.
        for (int64_t index = range.start; index <= range.end; index += step) {
            indexes.push_back(static_cast<int>(index));
        }
    }
    return indexes;
}
