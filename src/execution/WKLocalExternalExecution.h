#pragma once

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

// The runner of local jobs: the external execution program "eem.local". One
// per process, made on first use and kept until the process ends.
class WKLocalExternalExecution final : public WKExternalExecutionBase {
  public:
    static Ref<WKExternalExecutionBase> getLocalExternalExecution();

    ~WKLocalExternalExecution() override { stopQueueThread(); }

  private:
    WKLocalExternalExecution() : WKExternalExecutionBase("eem.local") {}
};
