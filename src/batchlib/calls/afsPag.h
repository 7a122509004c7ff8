#pragma once

// A new AFS process authentication group for the calling process, through the
// AFS library loaded by name for the one call.

// 0; -1 no library in the directory; -2 the library lacks k_setpag; -3 the
// call failed.
int createPAG_real(const char* dir);
// The system's library directories in turn until one gives 0; the last result.
int createPAGDefault_(void);
// The listed directories (split at blanks, ",", ";" or tabs), then the
// system's; 0 or the last result.
int createPAG_2(const char* dirList);
