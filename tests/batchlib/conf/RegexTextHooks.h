#pragma once

#include <regex.h>

#include <cstdlib>
#include <cstring>

#include "batchlib/conf/hostPatterns.h"

// Compile and match hooks whose compiled value is the expression's text
// itself (a malloc'd copy, so free() releases it wherever the readers keep
// one) and whose matcher compiles it with POSIX regcomp on every call.
inline void* regexKeepText(const char* text) {
    regex_t probe;
    if (regcomp(&probe, text, REG_EXTENDED | REG_NOSUB) != 0) {
        return nullptr;
    }
    regfree(&probe);
    return strdup(text);
}

inline int regexMatchText(void* compiled, const char* name, int) {
    regex_t expression;
    if (compiled == nullptr ||
        regcomp(&expression, static_cast<const char*>(compiled), REG_EXTENDED | REG_NOSUB) != 0) {
        return 0;
    }
    int matched = regexec(&expression, name, 0, nullptr, 0) == 0 ? 1 : 0;
    regfree(&expression);
    return matched;
}

struct RegexTextHooks {
    RegexTextHooks() {
        setRegexCompileHook(&regexKeepText, nullptr);
        setRegexMatchHook(&regexMatchText);
    }
    ~RegexTextHooks() {
        setRegexCompileHook(nullptr, nullptr);
        setRegexMatchHook(nullptr);
    }
};
