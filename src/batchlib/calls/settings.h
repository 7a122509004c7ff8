#pragma once

#include <time.h>

struct vyrAuth;

// The process-wide settings of the batch layer and its two small number
// parsers. The settings are set once at start-up, before other threads use
// the layer; no lock guards them.

// Set by users of the library that run in the submission cluster, or in an
// execution cluster, of an XL cluster group. The daemon sets neither.
void setXlSubmissionCluster_(int flag);
int isXlSubmissionCluster_(void);
void setXlExecutionCluster_(int flag);
int isXlExecutionCluster_(void);
// The same flags as the configuration readers ask for them: 1 in a VYR/XL
// execution cluster, and 1 in the other (submission) role; else 0.
int getXlExecClusterFlag(void);
int getXlRoleFlag(void);
// The GPU syntax switches the queues reader tests; 0 unless the hosting
// daemon turns them on.
extern int enableGPUCompactUsage;
extern int enableNewGPUSynatxEnh;

// Minutes as seconds: 0 below 0, 2147483647 where the product no longer fits
// in 32 bits.
int minutesToSeconds_(int minutes);

// A run limit written as minutes, or as hours ":" minutes: the minutes; 0 for
// null; -1 when a part is no whole non-negative 32-bit integer; -2 for a limit
// of 0; -3 when the limit in seconds would reach 2147483647.
int parseRunLimitMinutes(const char* text);

// "first" or "first:second", each an integer from 1 to 2147483646: 0 with the
// numbers set (second 2147483647 without a colon; both 2147483647 for null or
// empty text); -1 for a null output or a part out of range.
int parseColonPair_(const char* text, int* first, int* second);

// The base library's time text of the kind (libServices.h) copied into a
// buffer of this layer, so that a caller can hold it beside a text of the
// base formatter's own buffer. Per thread, valid until the thread's next call.
const char* timeTextCopy_(time_t when, int kind);
// Sleeps 1001 milliseconds when the flag is not 0.
void sleepIfSet_(int flag);

// Sets the non-interactive bit of a caller record (nothing for null).
void setAuthNonInteractBit(struct vyrAuth* auth);
