#pragma once

#include "common/WKDateTime.h"

// One index of a job array: its job state, as the controller keeps it from
// the element's job events, its exit code and its times. An element has
// failed in Exit (9) or Killed (8).
class WKJobArrayElementInfo final {
  public:
    bool hasFailed() const;

    int m_state = 0;
    int m_exitCode = 0;
    WKDateTime m_startTime;
    WKDateTime m_finishTime;
};

class WKArchive;

// "<WKJobArrayElementInfo>", state, exit code, start and finish time,
// "</WKJobArrayElementInfo>" (WKStorageException 6231 or 6232 when broken).
WKArchive& operator<<(WKArchive& ar, const WKJobArrayElementInfo& element);
WKArchive& operator>>(WKArchive& ar, WKJobArrayElementInfo& element);
