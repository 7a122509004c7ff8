/*
 * Codes the entries that describe batch users and the reply that carries them. An encode sorts the
 * caller's entries into short and long names and writes the two groups one after the other; a
 * decode reads both groups into userPool and points the reply there. Either way an entry goes
 * through framedUsers and userElement to xdr_userInfoEnt, which picks its fields by the peer's
 * version. As the pool is shared by all decodes, a decoded reply holds good until the next one,
 * and callers must copy what they want to keep.
 */
#include "batchlib/xdr/userInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/msgHeader.h"

namespace {

// What a framed entry takes at the least: frame, name length, figure and
// two integers.
constexpr size_t kMinEntryBytes = 20;

// Version 34 alone is not enough: the flag must be set in the header too. Both directions use this
// test, so sender and receiver have to see the same flag or they disagree on the layout.
bool extendedForm(const VYRHeader* hdr) {
    return xdrVersionOf_(hdr) >= 34 && hdr != nullptr && (hdr->reserved0 & USER_EXT_FLAG) != 0;
}

// The sender's figure when its version carries it, else the default.
int gatedInt(XDR* xdrs, int* value, int version, int since, int fallback) {
    // For a field since version 14 and a peer of version 4, decode stores the fallback without
    // reading, and encode writes nothing and succeeds.
    if (version >= since) {
        return xdr_int(xdrs, value);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *value = fallback;
    }
    return 1;
}

int userName(XDR* xdrs, char** user) {
    if (xdrs->x_op == XDR_DECODE) {
        // Decode fills the buffer that user already points at, so the pointer has to be set
        // beforehand; the pool does that in pointNames. The limit leaves one byte for the
        // terminator.
        return xdr_textSlot_(xdrs, *user, USER_NAME_SLOT, USER_NAME_SLOT - 1);
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // A null name is sent as an empty one, because xdr_string needs a text to measure.
    char empty[1] = {'\0'};
    char* name = *user != nullptr ? *user : empty;
    return xdr_string(xdrs, &name, USER_NAME_SLOT - 1);
}

int userElement(XDR* xdrs, void* user, VYRHeader* hdr) {
    return xdr_userInfoEnt(xdrs, static_cast<batchUserInfoEnt*>(user), hdr);
}

// Entries and name buffers that decoded replies point into; they only grow.
struct UserReplyPool {
    // The two blocks go together: entry i has its name at byte i * 513 of names, so entry 2 starts
    // at 1026. The capacity holds for both.
    batchUserInfoEnt* entries = nullptr;
    char* names = nullptr;
    int capacity = 0;

    // Must run again whenever the name block is replaced or moved, as the entries would otherwise
    // point into released memory.
    void pointNames(int count) {
        for (int i = 0; i < count; ++i) {
            entries[i].user = names + static_cast<size_t>(i) * USER_NAME_SLOT;
        }
    }

    // A new pool of exactly count entries, the old one released; the old
    // pool stays when memory runs out.
    bool replace(int count) {
        // Both new blocks are made before the old ones go, so a failure leaves the pool usable.
        // What it held is not carried over.
        auto* table = static_cast<batchUserInfoEnt*>(calloc(count, sizeof(batchUserInfoEnt)));
        auto* block = static_cast<char*>(calloc(count, USER_NAME_SLOT));
        if (table == nullptr || block == nullptr) {
            free(table);
            free(block);
            vyqerrno = 55;
            return false;
        }
        free(entries);
        free(names);
        entries = table;
        names = block;
        capacity = count;
        pointNames(count);
        return true;
    }

    // Room for count entries, what the first used ones hold kept.
    bool grow(int count) {
        size_t old = static_cast<size_t>(capacity);
        auto* table = static_cast<batchUserInfoEnt*>(
            realloc(entries, static_cast<size_t>(count) * sizeof(batchUserInfoEnt)));
        if (table == nullptr) {
            vyqerrno = 55;
            return false;
        }
        // Stored at once, since realloc may have moved the table and released the old one, even if
        // the names cannot grow afterwards.
        entries = table;
        memset(entries + old, 0, (count - old) * sizeof(batchUserInfoEnt));
        auto* block =
            static_cast<char*>(realloc(names, static_cast<size_t>(count) * USER_NAME_SLOT));
        if (block == nullptr) {
            // The table grew but the names did not: the capacity stays that
            // of the names, which the entries still point into.
            return false;
        }
        names = block;
        // Growing from 10 to 15 entries clears 5 * 513 = 2565 bytes from byte 5130 on; the names
        // before that are kept.
        memset(names + old * USER_NAME_SLOT, 0, (count - old) * USER_NAME_SLOT);
        capacity = count;
        pointNames(count);
        return true;
    }
};

// Lives as long as the process; free mode does not touch it.
UserReplyPool userPool;

int framedUsers(XDR* xdrs, batchUserInfoEnt* users, int count, VYRHeader* hdr) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_arrayElement(xdrs, &users[i], hdr, userElement, nullptr)) {
            return 0;
        }
    }
    return 1;
}

// Short names first, then the long ones, each group in the caller's order,
// written back into the caller's array. The number of short entries, or -1.
int partitionByName(batchUserInfoEnt* users, int count) {
    // Each table has room for all entries, because all the names may be short or all long. The
    // count must be above zero, which encodeReply sees to.
    auto* shortOnes = static_cast<batchUserInfoEnt*>(malloc(count * sizeof(batchUserInfoEnt)));
    auto* longOnes = static_cast<batchUserInfoEnt*>(malloc(count * sizeof(batchUserInfoEnt)));
    if (shortOnes == nullptr || longOnes == nullptr) {
        free(shortOnes);
        free(longOnes);
        vyqerrno = 55;
        return -1;
    }
    int numShort = 0;
    int numLong = 0;
    for (int i = 0; i < count; ++i) {
        const char* name = users[i].user != nullptr ? users[i].user : "";
        // Names of 70, 5 and 59 characters come out as 5, 59, 70 with a result of 2. A null name
        // counts as short.
        if (strlen(name) <= USER_SHORT_NAME_MAX) {
            shortOnes[numShort++] = users[i];
        } else {
            longOnes[numLong++] = users[i];
        }
    }
    // The entries are copied as they are, so the user pointers change places but the name texts do
    // not move.
    memcpy(users, shortOnes, numShort * sizeof(batchUserInfoEnt));
    memcpy(users + numShort, longOnes, numLong * sizeof(batchUserInfoEnt));
    free(shortOnes);
    free(longOnes);
    return numShort;
}

int encodeReply(XDR* xdrs, userInfoReply* reply, VYRHeader* hdr) {
    int count = reply->numUsers > 0 ? reply->numUsers : 0;
    if (count > 0 && reply->users == nullptr) {
        return 0;
    }
    // This reorders the caller's array, so indexes taken before the encode no longer fit.
    int numShort = count > 0 ? partitionByName(reply->users, count) : 0;
    if (numShort < 0) {
        return 0;
    }
    int numLong = count - numShort;
    if (!xdr_int(xdrs, &numShort) || !xdr_int(xdrs, &reply->replyInt) ||
        !framedUsers(xdrs, reply->users, numShort, hdr)) {
        return 0;
    }
    // A peer before version 22 knows no second group: the entries with long names are left out and
    // the encode still succeeds.
    if (xdrVersionOf_(hdr) < 22) {
        return 1;
    }
    return xdr_int(xdrs, &numLong) && framedUsers(xdrs, reply->users + numShort, numLong, hdr);
}

int decodeReply(XDR* xdrs, userInfoReply* reply, VYRHeader* hdr) {
    int numShort = 0;
    // The least size of 20 bytes is five 4-byte units. The count is tested with it before it may
    // size the pool.
    if (!xdr_int(xdrs, &numShort) || !xdr_int(xdrs, &reply->replyInt) ||
        !xdrCountFits_(xdrs, numShort, kMinEntryBytes)) {
        return 0;
    }
    // Replacing is enough here, as nothing of this reply has been stored in the pool yet.
    if (userPool.capacity < numShort && !userPool.replace(numShort)) {
        return 0;
    }
    reply->users = userPool.entries;
    // The count stays at zero until both groups are read, so a failed decode does not offer
    // half-filled entries.
    reply->numUsers = 0;
    if (!framedUsers(xdrs, userPool.entries, numShort, hdr)) {
        return 0;
    }
    int numLong = 0;
    if (xdrVersionOf_(hdr) >= 22) {
        if (!xdr_int(xdrs, &numLong) || !xdrCountFits_(xdrs, numLong, kMinEntryBytes)) {
            return 0;
        }
        // Here the pool must grow and not be replaced, for the short entries are already in it.
        // With 3 short and 2 long ones and a capacity of 3, it grows to 5 and the long ones go to
        // indexes 3 and 4.
        if (userPool.capacity < numShort + numLong && !userPool.grow(numShort + numLong)) {
            return 0;
        }
        // Growing may have moved the table, so the pointer set earlier is renewed.
        reply->users = userPool.entries;
        if (!framedUsers(xdrs, userPool.entries + numShort, numLong, hdr)) {
            return 0;
        }
    }
    reply->numUsers = numShort + numLong;
    return 1;
}

}  // namespace

int xdr_userInfoEnt(XDR* xdrs, struct batchUserInfoEnt* user, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    int version = xdrVersionOf_(hdr);
    if (!userName(xdrs, &user->user) || !xdr_float(xdrs, &user->figure) ||
        !xdr_int(xdrs, &user->integer1) || !xdr_int(xdrs, &user->integer2)) {
        return 0;
    }
    // The fields follow in the order in which versions added them: these five from version 2, then
    // 4, 14 and 34. A new field has to go after them with a gate of its own.
    for (int& value : user->integers3to7) {
        if (!gatedInt(xdrs, &value, version, 2, USER_NOT_REPORTED)) {
            return 0;
        }
    }
    if (!gatedInt(xdrs, &user->integer8, version, 4, USER_NOT_REPORTED)) {
        return 0;
    }
    if (extendedForm(hdr)) {
        // Filled from the entry so that an encode sends its figures; the copy back below is what a
        // decode needs, and changes nothing on encode.
        _userInfoExt_t ext{user->maxPendSlots, user->numPendJobs};
        if (!xdr_int(xdrs, &user->integer9)) {
            return 0;
        }
        if (!xdr_complex(xdrs, &ext, _structinfo__userInfoExt_t)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_userInfoEnt", "xdr_complex");
            return 0;
        }
        user->maxPendSlots = ext.maxPendSlots;
        user->numPendJobs = ext.numPendJobs;
    } else if (!gatedInt(xdrs, &user->maxPendSlots, version, 14, USER_NOT_REPORTED)) {
        return 0;
    }
    // An older sender's entry gets 0 here, not USER_NOT_REPORTED.
    return gatedInt(xdrs, &user->lastInteger, version, 34, 0);
}

unsigned int xdrsize_userInfoExt(const struct _userInfoExt_t* ext) {
    // The cast is needed because xdrsize_complex takes a pointer to non-const. A negative result
    // is turned into 0 and not into a huge unsigned size.
    int size = xdrsize_complex(const_cast<_userInfoExt_t*>(ext), _structinfo__userInfoExt_t);
    return size > 0 ? static_cast<unsigned int>(size) : 0;
}

void freeUserInfoExt(struct _userInfoExt_t* ext) {
    freeComplex_(ext, _structinfo__userInfoExt_t);
}

int xdr_userInfoReply(XDR* xdrs, struct userInfoReply* reply, struct VYRHeader* hdr) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            // The entries belong to the pool, so freeing them for a reply would break the next
            // decode.
            return 1;
        case XDR_ENCODE:
            return encodeReply(xdrs, reply, hdr);
        case XDR_DECODE:
            break;
    }
    return decodeReply(xdrs, reply, hdr);
}

int userReplyPoolSize_(void) {
    return userPool.capacity;
}
