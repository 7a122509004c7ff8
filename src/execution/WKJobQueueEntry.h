#pragma once

#include "common/Ref.h"

class WKJobInstance;

// One submission waiting in an execution agent's queue. The queue owns it
// while it waits, the worker that took it while the job is handled.
struct WKJobQueueEntry {
    Ref<WKJobInstance> m_jobInstance;
    // The submission waits: set by a suspend request, or by an agent that puts
    // back a submission still running; cleared by a resume request.
    bool m_hold = false;
};
