#pragma once

#include <list>
#include <string>
#include <vector>

// The element lists of the rerun start-point requests, built from their
// parameters and handed down unchanged: the indexes of a job array's
// elements, and the flow-array elements named by index, or by the one word
// "ALL" or "FAILED".
class WKRerunElementLists final {
  public:
    static constexpr const char* ALL = "ALL";
    static constexpr const char* FAILED = "FAILED";
    // The most indexes the ranges of one flow-array element list may name: a
    // range such as 1-2000000000 would otherwise hold the request's thread
    // and memory for as long as it takes to write every index out.
    static constexpr long kMaxFlowArrayElements = 100000;

    WKRerunElementLists() = delete;

    // "1,3,,7" gives 1, 3, 0, 7: each piece between commas read as a decimal
    // int (leading blanks skipped, no number reads as 0); a trailing comma
    // adds nothing; an empty text gives no index.
    static std::vector<int> elementIndexes(const std::string& text);
    // "ALL" and "FAILED" as themselves; other text as comma-separated
    // indexes and ranges "a-b" (none when a is greater than b); an empty
    // token, a token with two dashes or ranges beyond the bound give an
    // empty list after the parse error line; an empty text gives ["ALL"]
    // when inAllElements is set and nothing otherwise.
    static std::list<std::string> flowArrayElements(const std::string& text, bool inAllElements);
};
