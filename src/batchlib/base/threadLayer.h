#pragma once

// Marks the library as used by several threads and creates the recursive mutex
// of its logging; there is no way back.
void initSysLogLock_(void);
int isThreadSafeLib_(void);
// The conditional lock of the library's logging: locks only in thread-safe mode.
void sysLogLock_(void);
void sysLogUnlock_(void);
