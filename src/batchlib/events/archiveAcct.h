#pragma once

// Around the accounting file: the request that has the master daemon archive
// it, and the display text of a job's termination reason.

// Asks the master daemon to archive the accounting file and waits for its
// answer. 0 when it answered 0; else -1 with vyqerrno the answer code, or the
// local failure (nothing is sent then).
int vyq_archiveAcct(void);

// "NAME: reason text" of a termination reason code (taken as unsigned; codes
// without a text of their own read "TERM_UNKNOWN: job exited, reason
// unknown"), in one process-wide buffer that the next call overwrites.
const char* getExitReasonText(int code);
