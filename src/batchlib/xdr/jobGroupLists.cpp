/*
 * Decodes the master's lists of job groups and service classes into arrays static to the library.
 * Each reader first releases its previous result, gets a zeroed array from readCount and fills it
 * field by field, with the header's version deciding which fields are on the wire. Service classes
 * take further passes in wire order: the classes, then from version 17 their control entries and
 * extensions, and last the pools, whose matches are copied onto the classes. Because the arrays
 * start zeroed, the same release functions serve half-decoded and complete lists. Calls of one
 * reader must not overlap, since they share one array and count.
 */
#include "batchlib/xdr/jobGroupLists.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// The readers return these arrays themselves, not copies, so a caller must not free an array or
// any text in it.
jobGroupInfoEnt* g_groups = nullptr;
int g_groupCount = 0;
serviceClassInfoEnt* g_classes = nullptr;
int g_classCount = 0;

void freeText(char** text) {
    free(*text);
    *text = nullptr;
}

// Works on a list in any state. Entries the decoder did not reach hold nulls from calloc, which
// free accepts, and the count returns to 0 with the pointer, so a second call finds nothing to do.
void releaseGroups() {
    for (int i = 0; g_groups != nullptr && i < g_groupCount; ++i) {
        jobGroupInfoEnt& g = g_groups[i];
        freeText(&g.secondName);
        freeText(&g.firstName);
        freeText(&g.lateText);
        freeText(&g.text);
    }
    free(g_groups);
    g_groups = nullptr;
    g_groupCount = 0;
}

// Frees what one class owns but not the class, which is part of the g_classes array. The texts
// inside goals, controls and pool references go before the memory that holds their pointers.
void releaseClass(serviceClassInfoEnt& c) {
    freeText(&c.name);
    freeText(&c.text1);
    freeText(&c.text2);
    freeText(&c.text3);
    freeText(&c.controlName);
    freeText(&c.lateText);
    for (int i = 0; c.goals != nullptr && i < c.numGoals; ++i) {
        freeText(&c.goals[i].text);
    }
    free(c.goals);
    c.goals = nullptr;
    if (c.control != nullptr) {
        freeText(&c.control->className);
        freeText(&c.control->controlName);
        freeText(&c.control->controlText);
        free(c.control);
        c.control = nullptr;
    }
    if (c.controlExt != nullptr) {
        freeText(&c.controlExt->text);
        free(c.controlExt);
        c.controlExt = nullptr;
    }
    for (int i = 0; c.poolRefs != nullptr && i < c.numPoolRefs; ++i) {
        freeText(&c.poolRefs[i].poolName);
        freeText(&c.poolRefs[i].text3);
    }
    free(c.poolRefs);
    c.poolRefs = nullptr;
    c.numPoolRefs = 0;
}

void releaseClasses() {
    for (int i = 0; g_classes != nullptr && i < g_classCount; ++i) {
        releaseClass(g_classes[i]);
    }
    free(g_classes);
    g_classes = nullptr;
    g_classCount = 0;
}

// Callers pass an offset to code the tail of an array: counters + 8 with a count of 6 covers
// indexes 8 to 13.
bool codeInts(XDR* xdrs, int* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_int(xdrs, &values[i])) {
            return false;
        }
    }
    return true;
}

// Reads one group in wire order, leaving fields the sender's version lacks at a default. A version
// 18 sender gives a text from the stream but the default jobLimit, and its lateText and counters 8
// to 13 keep the zeros of calloc.
bool decodeGroup(XDR* xdrs, jobGroupInfoEnt* g, int version) {
    if (!xdr_var_string(xdrs, &g->firstName) || !xdr_var_string(xdrs, &g->secondName) ||
        !codeInts(xdrs, g->counters, 8)) {
        return false;
    }
    // The default text is a heap copy because releaseGroups passes it to free, which a string
    // literal would break.
    if (version >= 17) {
        if (!xdr_var_string(xdrs, &g->text)) {
            return false;
        }
    } else if ((g->text = strdup("")) == nullptr) {
        return false;
    }
    if (version < 19) {
        g->jobLimit = INT_MAX;
        return true;
    }
    return xdr_int(xdrs, &g->jobLimit) && xdr_var_string(xdrs, &g->lateText) &&
           codeInts(xdrs, g->counters + 8, 6);
}

// 0, or the error number to report (55 memory, 61 a stream that does not
// decode).
int decodeClass(XDR* xdrs, serviceClassInfoEnt* c, int version) {
    if (!xdr_var_string(xdrs, &c->name) || !xdr_float(xdrs, &c->float1) ||
        !xdr_var_string(xdrs, &c->text1) || !xdr_var_string(xdrs, &c->text2) ||
        !xdr_var_string(xdrs, &c->text3) || !codeInts(xdrs, c->counters, 8) ||
        !xdr_int(xdrs, &c->numGoals) || !xdr_float(xdrs, &c->float2)) {
        return 61;
    }
    if (c->numGoals > 0) {
        // A goal takes at least 24 bytes: five ints and the length of its text, 4 bytes each. A
        // count of 100 thus needs 2400 bytes left, or it is refused before calloc. Both failures
        // zero the count so that it does not describe a missing array.
        if (!xdrCountFits_(xdrs, c->numGoals, 24)) {
            c->numGoals = 0;
            return 61;
        }
        c->goals = static_cast<serviceClassGoal*>(
            calloc(static_cast<size_t>(c->numGoals), sizeof(serviceClassGoal)));
        if (c->goals == nullptr) {
            c->numGoals = 0;
            return 55;
        }
    }
    for (int i = 0; i < c->numGoals; ++i) {
        serviceClassGoal& g = c->goals[i];
        if (!xdr_int(xdrs, &g.a) || !xdr_int(xdrs, &g.kind) || !xdr_var_string(xdrs, &g.text) ||
            !xdr_int(xdrs, &g.b) || !xdr_int(xdrs, &g.c) || !xdr_int(xdrs, &g.d)) {
            return 61;
        }
        // Field e travels only for kinds 1 and 2. Reading it for another kind would swallow the
        // int that follows and shift the rest of the stream; when skipped, it stays 0.
        if (version >= 15 && (g.kind == 1 || g.kind == 2) && !xdr_int(xdrs, &g.e)) {
            return 61;
        }
    }
    if (version >= 19 && !codeInts(xdrs, c->counters + 8, 6)) {
        return 61;
    }
    if (version >= 24 && (!xdr_var_string(xdrs, &c->lateText) || !xdr_int(xdrs, &c->lateNumber))) {
        return 61;
    }
    return 0;
}

// Gives xdr_slaControlExt the void pointer signature that xdr_arrayElement calls.
int codeControlExt(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_slaControlExt(xdrs, static_cast<slaControlExt*>(record), hdr);
}

// With duplicate names the first class wins; a null name matches nothing.
serviceClassInfoEnt* findClass(const char* name) {
    for (int i = 0; name != nullptr && i < g_classCount; ++i) {
        if (g_classes[i].name != nullptr && strcmp(g_classes[i].name, name) == 0) {
            return &g_classes[i];
        }
    }
    return nullptr;
}

// The control entries. A class the list does not hold has its entry read
// into scratch and dropped, so the stream stays in step and nothing that was
// not found is used. 0 or the error number.
int decodeControls(XDR* xdrs, VYRHeader* hdr) {
    int n = 0;
    if (!xdr_int(xdrs, &n) || n < 0 || !xdrCountFits_(xdrs, n, 16)) {
        return 61;
    }
    // Remembers which class took entry i, because the extensions follow in a second run after all
    // control entries and carry no class name. A null slot means the entry was dropped, and its
    // extension is dropped too.
    std::vector<serviceClassInfoEnt*> found(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) {
        char* className = nullptr;
        char* controlName = nullptr;
        if (!xdr_var_string(xdrs, &className) || !xdr_var_string(xdrs, &controlName)) {
            free(className);
            free(controlName);
            return 61;
        }
        serviceClassInfoEnt* owner = findClass(className);
        serviceClassControl scratch{};
        serviceClassControl* control = &scratch;
        // Only the first entry for a class is kept; a repeated one finds control set and goes to
        // scratch. A class is therefore in found at most once and gets one extension.
        if (owner != nullptr && owner->control == nullptr) {
            control = static_cast<serviceClassControl*>(calloc(1, sizeof(serviceClassControl)));
            char* nameCopy = strdup(controlName);
            if (control == nullptr || nameCopy == nullptr) {
                free(control);
                free(nameCopy);
                free(className);
                free(controlName);
                return 55;
            }
            freeText(&owner->controlName);
            owner->controlName = nameCopy;
            owner->control = control;
            found[static_cast<size_t>(i)] = owner;
        }
        // From here the control record owns both texts, so a failed read leaves them to
        // releaseClass or to the scratch release below.
        control->className = className;
        control->controlName = controlName;
        bool ok =
            codeInts(xdrs, control->integers, 3) && xdr_var_string(xdrs, &control->controlText);
        if (control == &scratch) {
            freeText(&scratch.className);
            freeText(&scratch.controlName);
            freeText(&scratch.controlText);
        }
        if (!ok) {
            return 61;
        }
    }
    for (int i = 0; i < n; ++i) {
        serviceClassInfoEnt* owner = found[static_cast<size_t>(i)];
        slaControlExt scratch{};
        slaControlExt* ext = &scratch;
        if (owner != nullptr) {
            ext = static_cast<slaControlExt*>(calloc(1, sizeof(slaControlExt)));
            if (ext == nullptr) {
                return 55;
            }
            // Attached before it is read, so that a failed read is still released with its class.
            owner->controlExt = ext;
        }
        bool ok = xdr_arrayElement(xdrs, ext, hdr, codeControlExt, nullptr) != 0;
        freeText(&scratch.text);
        if (!ok) {
            return 61;
        }
    }
    return 0;
}

// Each class with a single goal of kind 3 gets a reference to every pool
// that lists it as a consumer, in pool order.
void attachPools(const guaranteedPoolList& pools) {
    for (int i = 0; i < g_classCount; ++i) {
        serviceClassInfoEnt& c = g_classes[i];
        // The numGoals test must come first: goals[0] exists only when there is a goal.
        if (c.numGoals != 1 || c.goals[0].kind != 3 || c.name == nullptr) {
            continue;
        }
        for (int p = 0; p < pools.numPools; ++p) {
            const guaranteedResourcePoolEnt& pool = pools.pools[p];
            for (int k = 0; pool.consumers != nullptr && k < pool.numConsumers; ++k) {
                const guarConsumer& consumer = pool.consumers[k];
                if (consumer.name == nullptr || strcmp(consumer.name, c.name) != 0) {
                    continue;
                }
                // Grows by one for each match, so a pool naming the class twice gives two
                // references. A failed realloc keeps the old array, which is why c.poolRefs is
                // replaced only after the check.
                auto* grown = static_cast<serviceClassPoolRef*>(
                    realloc(c.poolRefs,
                            sizeof(serviceClassPoolRef) * static_cast<size_t>(c.numPoolRefs + 1)));
                if (grown == nullptr) {
                    continue;
                }
                c.poolRefs = grown;
                serviceClassPoolRef& ref = c.poolRefs[c.numPoolRefs];
                ref = serviceClassPoolRef{};
                // The texts are copied because decodeServiceClassInfo_ releases the pools right
                // after attachPools.
                ref.poolName = pool.name != nullptr ? strdup(pool.name) : nullptr;
                ref.n1 = pool.n1;
                ref.text3 = pool.text3 != nullptr ? strdup(pool.text3) : nullptr;
                // The order changes here: a consumer whose integers start 1, 2, 3, 4, 5 gives the
                // reference 3, 5, 4.
                ref.integers[0] = consumer.integers[2];
                ref.integers[1] = consumer.integers[4];
                ref.integers[2] = consumer.integers[3];
                ++c.numPoolRefs;
            }
        }
    }
}

// The common start of both readers: the count, and room for the entries.
// False when the reader returns at once (with the count and vyqerrno set).
template <typename T>
bool readCount(XDR* xdrs, int* count, int* stored, T** array) {
    if (!xdr_int(xdrs, stored)) {
        *stored = 0;
        return false;
    }
    *count = *stored;
    if (*stored == 0) {
        vyqerrno = 0;
        xdr_destroy(xdrs);
        return false;
    }
    *array = *stored > 0 && xdrCountFits_(xdrs, *stored, 16)
                 ? static_cast<T*>(calloc(static_cast<size_t>(*stored), sizeof(T)))
                 : nullptr;
    // Null covers a negative count, a count too large for the bytes left at 16 an entry, and a
    // failed calloc. Repeating the test separates the last case, 55, from the other two, 61.
    if (*array == nullptr) {
        // A count the message cannot hold is a stream that does not decode.
        vyqerrno = *stored > 0 && xdrCountFits_(xdrs, *stored, 16) ? 55 : 61;
        if (vyqerrno == 55) {
            xdr_destroy(xdrs);
        }
        *stored = *count = 0;
        return false;
    }
    return true;
}

}  // namespace

// Below version 18 nothing is read or written and ext stays as it was; 18 to 29 carry the two
// ints, and 30 and later the text as well.
int xdr_slaControlExt(XDR* xdrs, struct slaControlExt* ext, struct VYRHeader* hdr) {
    const int version = xdrVersionOf_(hdr);
    if (version >= 18 && !codeInts(xdrs, ext->integers, 2)) {
        return 0;
    }
    if (version >= 30 && !xdr_var_string(xdrs, &ext->text)) {
        return 0;
    }
    return 1;
}

struct jobGroupInfoEnt* decodeJobGroupInfo_(XDR* xdrs, int* count, struct VYRHeader* hdr) {
    // Must come before readCount, which overwrites the array pointer and count without freeing
    // anything.
    releaseGroups();
    if (!readCount(xdrs, count, &g_groupCount, &g_groups)) {
        return nullptr;
    }
    const int version = xdrVersionOf_(hdr);
    for (int i = 0; i < g_groupCount; ++i) {
        if (!decodeGroup(xdrs, &g_groups[i], version)) {
            vyqerrno = 61;
            releaseGroups();
            *count = 0;
            return nullptr;
        }
    }
    xdr_destroy(xdrs);
    return g_groups;
}

struct serviceClassInfoEnt* decodeServiceClassInfo_(XDR* xdrs, int* count, struct VYRHeader* hdr) {
    releaseClasses();
    if (!readCount(xdrs, count, &g_classCount, &g_classes)) {
        return nullptr;
    }
    const int version = xdrVersionOf_(hdr);
    int failed = 0;
    for (int i = 0; failed == 0 && i < g_classCount; ++i) {
        failed = decodeClass(xdrs, &g_classes[i], version);
    }
    // The controls need the complete class list, because findClass looks up their owners by name.
    if (failed == 0 && version >= 17) {
        failed = decodeControls(xdrs, hdr);
    }
    if (failed != 0) {
        vyqerrno = failed;
        releaseClasses();
        *count = 0;
        return nullptr;
    }
    guaranteedPoolList pools{};
    // Pools only add to the result: if their list fails to decode, the classes are still returned,
    // without references. The loop below releases what pools holds in either case.
    if (xdr_guaranteedPoolList(xdrs, &pools, hdr)) {
        attachPools(pools);
    }
    for (int p = 0; pools.pools != nullptr && p < pools.numPools; ++p) {
        releaseGuaranteedPoolEnt_(&pools.pools[p]);
    }
    free(pools.pools);
    xdr_destroy(xdrs);
    return g_classes;
}
