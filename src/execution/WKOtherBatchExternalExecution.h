#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

// The runner of one other batch system's commands: the external execution
// program "eem.otherbatch". The other-batch back-end makes one per configured
// system and registers it under "otherbatch." followed by the system's name.
class WKOtherBatchExternalExecution final : public WKExternalExecutionBase {
  public:
    explicit WKOtherBatchExternalExecution(const std::string& batchName)
        : WKExternalExecutionBase("eem.otherbatch"), m_batchName(batchName) {}
    ~WKOtherBatchExternalExecution() override { stopQueueThread(); }

    // Enters the runner under the key, replacing one registered before.
    static void registerExternalExecution(const std::string& key,
                                          const Ref<WKExternalExecutionBase>& runner);
    // Appends every registered runner in the order of their keys.
    static void getAllExternalExecutions(std::list<Ref<WKExternalExecutionBase>>& runners);

    const std::string& getBatchName() const { return m_batchName; }

  private:
    std::string m_batchName;
};
