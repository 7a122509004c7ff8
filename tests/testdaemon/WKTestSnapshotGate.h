#pragma once

#include <string>

#include "daemon/WKSnapshotable.h"

// A snapshot component of the daemon under test that a test can hold in its
// prepare step: while the file "hold-snapshot" exists in the work directory,
// prepare waits until the file "release-snapshot" appears there (or a minute
// has passed, which fails the snapshot). Without the hold file it does nothing.
class WKTestSnapshotGate final : public WKSnapshotable {
  public:
    explicit WKTestSnapshotGate(const std::string& workDir) : m_workDir(workDir) {}
    ~WKTestSnapshotGate() override = default;

    std::string getName() const override { return "WKTestSnapshotGate"; }
    void doPrepare() override;
    void doCommit() override {}
    void doAbort() override {}

  private:
    std::string m_workDir;
};
