#pragma once

#include <memory>
#include <string>

#include "manager/WKFlowInstanceFilter.h"
#include "security/WKUser.h"

// Parses the filter expression of one listing ("state=Done;user=ops,dev;
// range=24") into a tree of filters joined by "and", on behalf of the
// requesting user. Keys and state names are exact; nothing is trimmed.
class WKFlowInstanceFilterFactory {
  public:
    explicit WKFlowInstanceFilterFactory(const WKUser& requester) : m_requester(requester) {}
    virtual ~WKFlowInstanceFilterFactory() = default;

    // The tree, or none when the expression is not valid. Never throws for a
    // bad expression.
    std::unique_ptr<WKFlowInstanceFilter> makeFilter(const std::string& expression) const;

  private:
    std::unique_ptr<WKFlowInstanceFilter> _makeTerm(const std::string& term) const;

    WKUser m_requester;
};
