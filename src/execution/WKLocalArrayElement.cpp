#include "execution/WKLocalArrayElement.h"

#include <cstdint>

#include "common/WKUtils.h"

std::string WKLocalArrayElement::nameOf(const std::string& submission, int index) {
    return submission + "[" + std::to_string(index) + "]";
}

bool WKLocalArrayElement::split(const std::string& name, std::string& submission, int& index) {
    const size_t open = name.rfind('[');
    const size_t percent = name.find('%');
    if (open == std::string::npos || percent == std::string::npos || percent > open ||
        name.back() != ']') {
        return false;
    }
    // Digits alone, at least one: an empty stretch reads as 0.
    const int value = WKUtils::parseIndexNumber(static_cast<int>(open) + 1,
                                                static_cast<int>(name.size()) - 1, name);
    if (value < 1) {
        return false;
    }
    submission = name.substr(0, open);
    index = value;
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
