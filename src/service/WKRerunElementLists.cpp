#include "service/WKRerunElementLists.h"

#include <cstdlib>

#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {
// How many indexes the ranges of the text name, counting only well-formed
// "a-b" tokens; the parse itself judges the rest.
long rangeSize(const std::string& text) {
    std::list<std::string> pieces;
    WKUtils::splitAtChar(text, ',', pieces);
    long total = 0;
    for (const std::string& piece : pieces) {
        std::list<std::string> ends;
        WKUtils::splitAtChar(piece, '-', ends);
        if (ends.size() != 2) {
            continue;
        }
        const long from = std::atol(ends.front().c_str());
        const long to = std::atol(ends.back().c_str());
        if (to >= from) {
            total += to - from + 1;
            if (total > WKRerunElementLists::kMaxFlowArrayElements) {
                return total;
            }
        }
    }
    return total;
}
}  // namespace

std::vector<int> WKRerunElementLists::elementIndexes(const std::string& text) {
    std::vector<int> indexes;
    if (text.empty()) {
        return indexes;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        indexes.push_back(std::atoi(text.substr(start, comma - start).c_str()));
        start = comma + 1;
    }
    return indexes;
}

std::list<std::string> WKRerunElementLists::flowArrayElements(const std::string& text,
                                                              bool inAllElements) {
    std::list<std::string> elements;
    if (text == ALL || text == FAILED) {
        elements.push_back(text);
    } else if (!text.empty()) {
        if (rangeSize(text) > kMaxFlowArrayElements) {
            logMessage("WKUtils", 3, "%s: Error parsing token %s in %s",
                       "WKUtils::parseArrayElements", "(range beyond the bound)", text.c_str());
            return elements;
        }
        WKUtils::parseArrayElements(text, elements);
    } else if (inAllElements) {
        elements.push_back(ALL);
    }
    return elements;
}
