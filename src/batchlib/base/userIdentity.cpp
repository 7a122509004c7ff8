// Batch user names and the accounts they stand for. Until the site's mapping
// library is read, a batch user name is the account's own name.
#include "batchlib/base/userIdentity.h"

#include <cerrno>

#include "batchlib/base/vyErrno.h"

struct passwd* getpwvyruser_(const char* name) {
    if (name == nullptr) {
        vyerrno = 29;
        return nullptr;
    }
    errno = 0;
    struct passwd* entry = getpwnam(name);
    if (entry == nullptr) {
        vyerrno = 29;
    }
    return entry;
}
