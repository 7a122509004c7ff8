#pragma once

#include <string>
#include <vector>

#include "batchlib/calexpr/calExpr.h"

// Day keys as the library writes them: the month counted from 0.
constexpr int dayKey(int year, int month1, int day) {
    return year * 10000 + (month1 - 1) * 100 + day;
}

// The days of an expression of a user inside a window, or nothing with the
// parse's error text when it does not parse.
struct Evaluation {
    bool parsed = false;
    std::vector<int> days;
    std::string error;
    int errorCode = 0;
};

Evaluation evaluate(const std::string& expression, int from, int to, const char* user = "ann");
std::vector<int> toVector(const DayList* list);
