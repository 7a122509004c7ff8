#pragma once

// The Kerberos 5 library set, loaded at run time by file name from a list of
// directories; the library itself is never linked.

// 1 when already loaded, 0 after a successful load from the list (split at
// blanks, ";", ":" or ",") or else from the system's 64-bit library
// directories, -1 when no directory worked.
int krb5Init(const char* dirList, int mode);
// Loads the set from one directory and resolves its entry points: 0 or -1.
// Mode bit 1 loads libkrb5 alone, from its archive member form.
int krb5Init_real(const char* dir, int mode);
// A handle of the library at the path, or null (logged).
void* openkrb5Lib(const char* path);
// Closes the libraries and forgets every entry point; 0.
int krb5Unload_(void);
// Whether the optional entry points (renewal by the library, cache walks,
// error and name texts) were all found.
int krb5HasOptionalCalls_(void);
