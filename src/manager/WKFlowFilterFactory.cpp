/*
 * Splits a filter expression at each ";" and turns the conditions into one owned filter tree.
 * makeFilter walks the text and hands every piece to makeCondition, which picks the filter class
 * by the key before "=". The results are chained from the left through WKAndFlowFilter, and one
 * malformed piece makes the whole expression null.
 */
#include "manager/WKFlowFilterFactory.h"

#include <memory>

#include "common/logMessage.h"
#include "manager/WKAndFlowFilter.h"
#include "manager/WKNullFlowFilter.h"
#include "manager/WKReadyFlowFilter.h"
#include "manager/WKUserFlowFilter.h"

namespace {
const char* const kSource = "WKFlowFilterFactory";
}  // namespace

WKFlowFilter* WKFlowFilterFactory::makeCondition(const std::string& condition) {
    const size_t equals = condition.find('=');
    // Both "ready" and "ready=" fail here. The first "=" splits, so "user=a=b" has the value
    // "a=b".
    if (equals == std::string::npos || equals + 1 >= condition.size()) {
        return nullptr;
    }
    const std::string key = condition.substr(0, equals);
    const std::string value = condition.substr(equals + 1);
    if (key == "ready") {
        // Anything but the exact text "true" means false, so "ready=yes" equals "ready=false".
        return new WKReadyFlowFilter(value == "true");
    }
    if (key == "user") {
        return new WKUserFlowFilter(value, m_caller);
    }
    return nullptr;
}

WKFlowFilter* WKFlowFilterFactory::makeFilter(const std::string& expression) {
    logMessage(kSource, 7, "WKFlowFilterFactory::makeFilter: expr: %s", expression.c_str());
    if (expression.empty()) {
        return new WKNullFlowFilter();
    }
    std::unique_ptr<WKFlowFilter> built;
    size_t position = 0;
    bool last = false;
    while (!last) {
        const size_t end = expression.find(';', position);
        logMessage(kSource, 7, "WKFlowFilterFactory::makeFilter: end pos: %d",
                   end == std::string::npos ? -1 : static_cast<int>(end));
        const size_t length =
            end == std::string::npos ? expression.size() - position : end - position;
        last = end == std::string::npos;
        logMessage(kSource, 7, "WKFlowFilterFactory::makeFilter: len: %d",
                   static_cast<int>(length));
        const std::string condition = expression.substr(position, length);
        logMessage(kSource, 7, "WKFlowFilterFactory::makeFilter: subexpr: %s", condition.c_str());
        std::unique_ptr<WKFlowFilter> filter(makeCondition(condition));
        // What was built so far is freed by its unique_ptr on this return.
        if (filter == nullptr) {
            return nullptr;
        }
        if (built == nullptr) {
            built = std::move(filter);
        } else {
            // Three conditions a;b;c nest as ((a and b) and c), so a is asked first.
            built = std::make_unique<WKAndFlowFilter>(built.release(), filter.release());
        }
        if (!last) {
            // For "ready=true;" the ";" is at 10 and position becomes 11, the size, which ends the
            // loop. A second ";" would leave an empty condition and give null.
            position = end + 1;
            // One ";" may end the expression.
            last = position >= expression.size();
        }
    }
    return built.release();
}
