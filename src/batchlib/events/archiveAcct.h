#pragma once

// Around the accounting file: the display text of a job's termination reason.

// "NAME: reason text" of a termination reason code (taken as unsigned; codes
// without a text of their own read "TERM_UNKNOWN: job exited, reason
// unknown"), in one process-wide buffer that the next call overwrites.
const char* getExitReasonText(int code);
