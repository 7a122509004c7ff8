#pragma once

#include "exception/WKJobExceptionInfo.h"

// What the flow and flow array exception generators know of one activity (a
// sub-flow, a flow instance or a flow array): the same marks, start time,
// Misschedule watches and timed exceptions as the job record, kept the same
// way, so one record type serves both.
using WKActivityExceptionInfo = WKJobExceptionInfo;
