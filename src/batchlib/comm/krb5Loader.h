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
// The forwarding client's loader: the list's absolute directories, then the
// system's; libkrb5support and libk5crypto may be missing; messages only
// under the Kerberos log class. 1 already loaded, 0 loaded now, -1 none.
int base_krb5Init(const char* dirList);
// Loads "libcom_err.so" and "libkrb5.so" (and, when there, the two support
// libraries) from one directory: 0 or -1.
int base_krb5Init_real(const char* dir);
int base_krb5Unload(void);
// A handle of the library at the path, or null (logged).
void* openkrb5Lib(const char* path);
// Closes the libraries and forgets every entry point; 0.
int krb5Unload_(void);
// Whether the optional entry points (renewal by the library, cache walks,
// error and name texts) were all found.
int krb5HasOptionalCalls_(void);

#include "batchlib/comm/krb5Types.h"

// A forwarded ticket: the whole contents of a file credential cache holding
// the user's principal and ticket-granting ticket.
struct krbTicketData {
    int length;
    char* data;  // owned; null for length 0
};

// Copies the ticket-granting ticket of the default credential cache into a
// cache file of its own and hands out that file's bytes: 0 or -1. The file
// is made new under a name nobody could have prepared, and never remains.
int krb5_getforwardable_ticket(struct krbTicketData* ticket);
int base_krb5_getforwardable_ticket(struct krbTicketData* ticket);
// The ticket's bytes as upper-case hexadecimal text, high half first (the
// caller frees it); "" for none; null when memory runs out.
char* vqpeekGetTGTEncoded(const struct krbTicketData* ticket);
// The end time of the ticket-granting ticket in the named cache, or -1.
long krb5_getTGTtime(const char* cacheName);
// Renews the cache's ticket-granting ticket when it ends within the
// interval: 1 renewed, 0 no renewal needed, -2 already expired, -1 error.
int krb5_trytoNewTicket(const char* cacheName, int interval);
// The last credential of the cache whose server and client names equal
// those of the match (the library's own retrieval when it cannot walk a
// cache): 0, a Kerberos error code, or -1.
krb5_error_code vyr_retrieve_last_matched_cred_from_cache(krb5_context context, krb5_ccache cache,
                                                          krb5_flags flags, krb5_creds* match,
                                                          krb5_creds* out);
