#pragma once

#include <string>

// The condition types of dependencies and flow-end triggers: the codes that
// travel inside dependency event definitions, and their names.
class WKJobDepConstants final {
  public:
    WKJobDepConstants() = delete;

    enum Type {
        DONE = 0,
        EXIT = 1,
        START = 2,
        END = 3,
        NUMDONE = 4,
        NUMEXIT = 5,
        NUMSTART = 6,
        NUMEND = 7,
        NEW = 8,
        FAIL = 11,
        ELEMENTDONE = 12,
        ELEMENTEXIT = 13,
        ELEMENTEND = 14,
        ELEMENTSTART = 15
    };

    // "UNKNOWN" for a code that names no type.
    static const char* getTypeName(int code);
    // The types the event model treats as conditions on a whole flow.
    static bool isFlowEventType(int code);

    // Whether the condition of the type holds for the counters and the exit
    // code the caller observed. The value is one integer, or for EXIT with
    // "==" or "!=" a blank-separated list; exit-code conditions hold only on a
    // completed item. Never throws: an unknown type or operator gives false.
    static bool checkCondition(int type, const std::string& op, const std::string& value,
                               int numDone, int numExit, int numStart, int numEnd, int exitCode,
                               bool completed);
    // Whether the value text suits the operator: at least one value, and
    // only one for the ordering operators.
    static bool checkValueList(const std::string& op, const std::string& value);
    // Exactly one of ">", ">=", "==", "!=", "<", "<=".
    static bool isComparisonOperator(const std::string& text);
    // Drops leading and trailing blanks (tabs stay); a text of blanks only is
    // left as it is.
    static void trimString(std::string& text);
    // The leading integer of a text the way the dependency texts have always
    // been read (blanks, a sign, digits; no digits reads 0), held inside the
    // range of int instead of overflowing.
    static int readValue(const std::string& text);
};
