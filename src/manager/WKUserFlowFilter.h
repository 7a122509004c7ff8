#pragma once

#include <list>
#include <string>

#include "manager/WKFlowFilter.h"
#include "security/WKUser.h"

// Keeps the definitions owned by one of the named users, or, through a batch
// user group of that name, by the group's members when the caller may see
// them: daemon and control administrators see every member's definitions, a
// group's own administrator its members' and their own.
class WKUserFlowFilter final : public WKFlowFilter {
  public:
    // The names: split at commas when the text holds one (blanks belong to
    // the names), else at blanks.
    WKUserFlowFilter(const std::string& names, const WKUser& caller);
    bool match(const Ref<WKFlow>& flow) override;

    // The names as written: the user class would trim them.
    const std::list<std::string>& getNames() const { return m_names; }

  private:
    std::list<std::string> m_names;
    WKUser m_caller;
};
