#include "flow/WKJobDepConstants.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

const char* WKJobDepConstants::getTypeName(int code) {
    switch (code) {
        case DONE:
            return "DONE";
        case EXIT:
            return "EXIT";
        case START:
            return "START";
        case END:
            return "END";
        case NUMDONE:
            return "NUMDONE";
        case NUMEXIT:
            return "NUMEXIT";
        case NUMSTART:
            return "NUMSTART";
        case NUMEND:
            return "NUMEND";
        case NEW:
            return "NEW";
        case FAIL:
            return "FAIL";
        case ELEMENTDONE:
            return "ELEMENTDONE";
        case ELEMENTEXIT:
            return "ELEMENTEXIT";
        case ELEMENTEND:
            return "ELEMENTEND";
        case ELEMENTSTART:
            return "ELEMENTSTART";
        default:
            return "UNKNOWN";
    }
}

bool WKJobDepConstants::isFlowEventType(int code) {
    switch (code) {
        case DONE:
        case EXIT:
        case NUMDONE:
        case NUMEXIT:
        case NUMSTART:
        case NUMEND:
        case FAIL:
            return true;
        default:
            return false;
    }
}

namespace {

const char* const kSource = "WKJobDepConstants";
const char* const kCheckCondition = "WKJobDepConstants::checkCondition";

// The blank-separated values of an exit-code list, each read as one value.
std::vector<int> readValueList(const std::string& text) {
    std::vector<int> values;
    WKStringTokenizer tokens(text, " ");
    for (std::string token = tokens.nextToken(); !token.empty(); token = tokens.nextToken()) {
        values.push_back(WKJobDepConstants::readValue(token));
    }
    return values;
}

std::string joinValues(const std::vector<int>& values) {
    std::string text;
    for (int value : values) {
        if (!text.empty()) {
            text += " ";
        }
        text += std::to_string(value);
    }
    return text;
}

// The six operators over two numbers; false for any other operator text.
bool compareNumbers(const std::string& op, int left, int right) {
    if (op == ">") {
        return left > right;
    }
    if (op == ">=") {
        return left >= right;
    }
    if (op == "==") {
        return left == right;
    }
    if (op == "!=") {
        return left != right;
    }
    if (op == "<") {
        return left < right;
    }
    if (op == "<=") {
        return left <= right;
    }
    return false;
}

void logOperator(const char* typeWord, const std::string& op) {
    logMessage(kSource, 10, "%s: %s op=\"%s\"", kCheckCondition, typeWord, op.c_str());
}

// DONE, EXIT and FAIL: the item's exit code against the value, or for EXIT
// with "==" and "!=" against the list, once the item has completed.
bool checkExitCode(int type, const char* typeWord, const std::string& op, int value,
                   const std::vector<int>* list, int exitCode, bool completed) {
    logMessage(kSource, 10, "%s: type=\"%s\"", kCheckCondition, typeWord);
    if (!completed) {
        logMessage(kSource, 10, "%s: flow not completed yet", kCheckCondition);
        return false;
    }
    if (type == WKJobDepConstants::FAIL && op.empty()) {
        logMessage(kSource, 10, "%s: fail op is null", kCheckCondition);
        return true;
    }
    if (list != nullptr) {
        logOperator(typeWord, op);
        bool listed = std::find(list->begin(), list->end(), exitCode) != list->end();
        return op == "==" ? listed : !listed;
    }
    if (!WKJobDepConstants::isComparisonOperator(op)) {
        return false;
    }
    logOperator(typeWord, op);
    return compareNumbers(op, exitCode, value);
}

// The counted types know only ">", ">=" and "==".
bool checkCount(const char* typeWord, const std::string& op, int count, int value) {
    logMessage(kSource, 10, "%s: type=\"%s\"", kCheckCondition, typeWord);
    if (op != ">" && op != ">=" && op != "==") {
        return false;
    }
    logOperator(typeWord, op);
    return compareNumbers(op, count, value);
}

}  // namespace

bool WKJobDepConstants::checkCondition(int type, const std::string& op, const std::string& value,
                                       int numDone, int numExit, int numStart, int numEnd,
                                       int exitCode, bool completed) {
    bool listForm = type == EXIT && (op == "==" || op == "!=");
    std::vector<int> list;
    int number = 0;
    if (listForm) {
        list = readValueList(value);
        logMessage(kSource, 9,
                   "WKJobDepConstants::checkCondition entered: type=%d opStr=\"%s\" numStr=\"%s\" "
                   "num=%s exit=%d done=%d",
                   type, op.c_str(), value.c_str(), joinValues(list).c_str(), numExit, numDone);
    } else {
        number = readValue(value);
        logMessage(kSource, 9,
                   "WKJobDepConstants::checkCondition entered: type=%d opStr=\"%s\" numStr=\"%s\" "
                   "num=%d exit=%d done=%d",
                   type, op.c_str(), value.c_str(), number, numExit, numDone);
    }
    bool result = false;
    switch (type) {
        case DONE:
            result = checkExitCode(type, "done", op, number, nullptr, exitCode, completed);
            break;
        case EXIT:
            result = checkExitCode(type, "exit", op, number, listForm ? &list : nullptr, exitCode,
                                   completed);
            break;
        case FAIL:
            result = checkExitCode(type, "fail", op, number, nullptr, exitCode, completed);
            break;
        case NUMDONE:
            result = checkCount("numdone", op, numDone, number);
            break;
        case NUMEXIT:
            result = checkCount("numexit", op, numExit, number);
            break;
        case NUMSTART:
            result = checkCount("numstart", op, numStart, number);
            break;
        case NUMEND:
            result = checkCount("numend", op, numEnd, number);
            break;
        default:
            break;
    }
    logMessage(kSource, 9, "%s: Finished..., publish? %s", kCheckCondition, result ? "Yes" : "No");
    return result;
}

bool WKJobDepConstants::checkValueList(const std::string& op, const std::string& value) {
    std::vector<int> values = readValueList(value);
    if (values.empty()) {
        return false;
    }
    bool ordering = op == ">" || op == ">=" || op == "<" || op == "<=";
    return values.size() == 1 || !ordering;
}

bool WKJobDepConstants::isComparisonOperator(const std::string& text) {
    return text == ">" || text == ">=" || text == "==" || text == "!=" || text == "<" ||
           text == "<=";
}

void WKJobDepConstants::trimString(std::string& text) {
    WKUtils::trimWhitespace(text);
}

int WKJobDepConstants::readValue(const std::string& text) {
    // strtol saturates where atoi would overflow; the result is then held
    // inside int as well.
    long value = strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}
