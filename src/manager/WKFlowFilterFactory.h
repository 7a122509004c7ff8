#pragma once

#include <string>

#include "manager/WKFlowFilter.h"
#include "security/WKUser.h"

// Turns a client's filter expression into one filter for the caller:
// conditions "ready=<bool>" and "user=<names>" separated by ";", joined by
// "and" from left to right.
class WKFlowFilterFactory {
  public:
    explicit WKFlowFilterFactory(const WKUser& caller) : m_caller(caller) {}
    virtual ~WKFlowFilterFactory() = default;

    // A new filter owned by the caller, or null for a malformed expression.
    WKFlowFilter* makeFilter(const std::string& expression);

  private:
    // Null for a malformed condition.
    WKFlowFilter* makeCondition(const std::string& condition);

    WKUser m_caller;
};
