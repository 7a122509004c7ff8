#pragma once

#include <string>
#include <vector>

#include "manager/WKFlowInstanceFilter.h"
#include "security/WKUser.h"

// Instances owned by one of the named users, or by a member of one of the
// named batch user groups as far as the requester may see that group; "all"
// names every owner, except that a group administrator under
// QN_LIMIT_USER_VIEW sees only the finished instances of the members of the
// groups he administers.
class WKUserFlowInstanceFilter final : public WKFlowInstanceFilter {
  public:
    // The value of a user term: names separated by blanks, or by commas when
    // it holds one.
    WKUserFlowInstanceFilter(const std::string& text, const WKUser& requester);

    bool match(const WKCachedInstance& record) const override;
    bool match(const Ref<WKFlowInstance>& instance) const override;

    // The names as the expression gave them.
    const std::vector<std::string>& getNames() const { return m_names; }

  private:
    // cachedRecord: the question is about a cached record, whose "all" may be
    // limited by QN_LIMIT_USER_VIEW.
    bool _match(const std::string& ownerName, bool cachedRecord) const;

    // Kept as text: a name with a blank in front is no user's name.
    std::vector<std::string> m_names;
    WKUser m_requester;
};
