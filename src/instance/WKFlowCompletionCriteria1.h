#pragma once

#include <deque>
#include <memory>
#include <string>

#include "instance/WKFlowCompletionCriteria.h"
#include "instance/WKWorkItemInfo.h"

class WKItemStateTally;
class WKFlowInstanceController;

// The default criteria: every job, job array, sub-flow and flow array of the
// instance judged by the controller's completeness tests. An item in Exit or
// Killed makes the flow Exit at once; an item still to complete keeps it
// Running; otherwise it is Done. The exit code sums the codes of the
// finished items, or with "ExitCodeRule" "FromLastItem" is the code of the
// item that finished last.
//
// Judging every item on every event would cost the whole instance per event.
// The criteria therefore count, as the items' states change, how many items
// are in a failed end, and remember the last item a full judgement found
// still to complete. While no item is in a failed end and that item is still
// to complete, the verdict is Running without a look at the others; any
// other case is judged in full, as before. The verdicts are the same.
// Once the remembered item has completed, the items the latest events were
// offered to are tried next: in a chain the item that has just ended has
// started its successor, which then proves the instance still running, so
// that a chain is not judged in full once per event.
class WKFlowCompletionCriteria1 final : public WKFlowCompletionCriteria {
  public:
    WKFlowCompletionCriteria1();
    ~WKFlowCompletionCriteria1() override;

    // Called under the instance's controller lock.
    int check(WKFlowInstance* instance, int& exitCode, bool reevaluate) override;
    void suggestPending(
        const std::vector<std::pair<WKWorkItemInfo::Kind, std::string>>& items) override;

  private:
    // Running when the counts and the remembered item prove it.
    bool stillRunning(WKFlowInstance& instance, WKFlowInstanceController& controller,
                      bool reevaluate, bool ignoreWaiting);
    // Whether the item is followed and not completed, so that it alone
    // keeps the instance Running while no item is in a failed end.
    bool provesRunning(WKFlowInstance& instance, WKFlowInstanceController& controller,
                       WKWorkItemInfo::Kind kind, const std::string& key, bool reevaluate,
                       bool ignoreWaiting) const;

    std::shared_ptr<WKItemStateTally> m_tally;
    bool m_pendingKnown = false;
    WKWorkItemInfo::Kind m_pendingKind = WKWorkItemInfo::Kind::kJob;
    std::string m_pendingKey;
    // The suggested items, the latest last; a bounded number of them. Made
    // on the first suggestion: an empty deque still takes a block, and most
    // waiting instances never get a suggestion.
    using Suggestions = std::deque<std::pair<WKWorkItemInfo::Kind, std::string>>;
    std::unique_ptr<Suggestions> m_suggested;
};
