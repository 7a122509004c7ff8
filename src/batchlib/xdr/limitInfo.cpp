/*
 * Encodes, decodes, frees and sizes nested limit records. Typed resource values form sets, sets
 * belong to usage items, and a usage record joins a table, two group replies and the cluster
 * information in one info record, which can be listed under names. Containers call their parts'
 * coders directly or, for framed elements, through small adapters. A container's decode clears the
 * record without freeing it, so it must be given one that owns nothing. Counts read from the
 * stream are checked before arrays are made for them, and the larger decoders release what a
 * failed read left behind.
 */
#include "batchlib/xdr/limitInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/limRecords.h"
#include "batchlib/comm/threadData.h"

namespace {

// The smallest wire forms, by which decoded counts are checked against the
// bytes left before anything is allocated for them.
enum {
    // Frame, type and an empty name.
    CONSUMER_BYTES = 12,
    // Frame, name, number, type and a value word.
    RESOURCE_BYTES = 20,
    // Frame, name and the resource set's count.
    USAGE_ITEM_BYTES = 12,
    // Frame, the count and the text's length word.
    CONS_REF_BYTES = 12,
    // A name and a framed record of the counts and the cluster information's
    // five words at the least.
    INFO_BYTES = 4 + 4 + 4 + 12 + 4 + 20
};

// Coders that use this test do so ahead of their free branch as well. A free with a null header
// therefore returns 0 and releases nothing, which is why the release helpers pass hdr along.
bool missing(XDR* xdrs, const void* record, const VYRHeader* hdr) {
    return xdrs == nullptr || record == nullptr || hdr == nullptr;
}

// This and the next four adapters give the typed coders the untyped signature that the framing and
// freeing helpers call.
int consumerElement(XDR* xdrs, void* consumer, VYRHeader* hdr) {
    return xdr_limitConsumer(xdrs, static_cast<limitConsumer*>(consumer), hdr);
}

int consRefElement(XDR* xdrs, void* ref, VYRHeader* hdr) {
    return xdr_Limit_RL_ConsRef(xdrs, static_cast<Limit_RL_ConsRef*>(ref), hdr);
}

// The header is dropped because a resource value has the same form at every version.
int resourceElement(XDR* xdrs, void* resource, VYRHeader*) {
    return xdr_Limit_RsrcInfo(xdrs, static_cast<Limit_RsrcInfo*>(resource));
}

int usageItemElement(XDR* xdrs, void* item, VYRHeader* hdr) {
    return xdr_Limit_RL_RsrcUsageItem(xdrs, static_cast<Limit_RL_RsrcUsageItem*>(item), hdr);
}

int infoGBElement(XDR* xdrs, void* info, VYRHeader* hdr) {
    return xdr_Limit_RL_Info_GB(xdrs, static_cast<Limit_RL_Info_GB*>(info), hdr);
}

// Adds 4 even to a multiple of 4: both 13 and 15 become 16, while 16 becomes 20.
unsigned int roundedPlus4(unsigned int size) {
    return (size & ~3u) + 4;
}

// The resources' names and text values, then the array.
void releaseResources(Limit_RL_ResourceSet* set) {
    for (int i = 0; set->resourceV != nullptr && i < set->numResources; ++i) {
        Limit_RsrcInfo& resource = set->resourceV[i];
        free(resource.name);
        resource.name = nullptr;
        // Only a text value owns memory, so the type must still be the one the value was stored
        // under. Changing it before the release would leak the text.
        if (resource.type == LIMIT_VALUE_TEXT) {
            free(resource.value.text);
            resource.value.text = nullptr;
        }
    }
    free(set->resourceV);
    set->resourceV = nullptr;
    set->numResources = 0;
}

// Each item's contents go first, then the array that holds the items. The reset pointer and count
// make a second call do nothing.
void releaseItems(int* numItems, Limit_RL_RsrcUsageItem** items, VYRHeader* hdr) {
    for (int i = 0; *items != nullptr && i < *numItems; ++i) {
        xdrFreeByFunc(usageItemElement, &(*items)[i], hdr);
    }
    free(*items);
    *items = nullptr;
    *numItems = 0;
}

// Both usage records: the count, the items framed and, for the one that
// has it, the trailing number.
int codeUsage(XDR* xdrs, int* numItems, Limit_RL_RsrcUsageItem** items, int* trailer,
              VYRHeader* hdr, const char* name) {
    if (xdrs->x_op == XDR_FREE) {
        releaseItems(numItems, items, hdr);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    // The old values are dropped, not freed. From here on a failure can release exactly what this
    // call made.
    if (decode) {
        *numItems = 0;
        *items = nullptr;
        if (trailer != nullptr) {
            *trailer = 0;
        }
    }
    // The count is read straight into the record, so each early failure sets it back to 0;
    // otherwise it would announce items that have no array.
    if (!xdr_int(xdrs, numItems)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", name, "xdr_INT32");
        if (decode) {
            *numItems = 0;
        }
        return 0;
    }
    if (!xdrReadyArrayOf_(xdrs, items, *numItems, USAGE_ITEM_BYTES)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", name, "calloc");
        if (decode) {
            *numItems = 0;
        }
        return 0;
    }
    for (int i = 0; i < *numItems; ++i) {
        if (!xdr_arrayElement(xdrs, &(*items)[i], hdr, usageItemElement, nullptr)) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", name, "xdr_arrayElement", "item");
            // The count still covers the whole array at this point, so the release also reaches
            // the item that failed halfway. An encoder's items stay with the caller.
            if (decode) {
                releaseItems(numItems, items, hdr);
            }
            return 0;
        }
    }
    // A null trailer marks the form that ends with its items, whatever the version.
    if (trailer == nullptr) {
        return 1;
    }
    // The receiver goes by the version the message came with, so a sender
    // writes the number for every peer of version 24 on; a thread whose
    // stored header asks for it sends it too. Going by the stored header
    // alone, which nothing here writes, sent a version-34 peer a record it
    // could not read.
    int version = xdrVersionOf_(hdr);
    // Lowering a version of 34 to 24 here has no effect, since the value serves just the test that
    // follows.
    if (!decode && xdrThreadHeader_()->version >= 24) {
        version = 24;
    }
    if (version >= 24 && !xdr_int(xdrs, trailer)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", name, "xdr_INT32");
        if (decode) {
            releaseItems(numItems, items, hdr);
        }
        return 0;
    }
    return 1;
}

// Whether a by b cells of minBytes each fit in left bytes, without
// overflow; left < 0 (not a memory stream) lets everything pass.
bool cellsFit(long left, int a, int b, size_t minBytes, size_t* bytes) {
    // Negative counts are refused first, so they fail even on a stream whose remaining length is
    // unknown.
    if (a < 0 || b < 0) {
        return false;
    }
    // With a zero side there is nothing to store, and the division by a below is never reached
    // with 0.
    if (left < 0 || a == 0 || b == 0) {
        *bytes = 0;
        return true;
    }
    size_t room = static_cast<size_t>(left) / minBytes;
    // Divides instead of multiplying, so huge counts cannot wrap. With 120 bytes left and 12 per
    // cell the room is 10 cells; for 3 rows 10 / 3 gives 3, so 3 columns pass with 108 bytes and 4
    // are refused.
    if (static_cast<size_t>(b) > room / static_cast<size_t>(a)) {
        return false;
    }
    *bytes = static_cast<size_t>(a) * static_cast<size_t>(b) * minBytes;
    return true;
}

// Every cell the three counts announce fits in what is left of the stream.
bool tableFits(XDR* xdrs, const Limit_RL_Table* table) {
    long left = xdrRemaining_(xdrs);
    size_t names = 0;
    size_t rsrcNames = 0;
    size_t refs = 0;
    size_t values = 0;
    size_t texts = 0;
    // The last call counts 8 bytes for each row, the length words of its two texts.
    if (!cellsFit(left, 1, table->numConsCols, 4, &names) ||
        !cellsFit(left, 1, table->numRsrcCols, 4, &rsrcNames) ||
        !cellsFit(left, table->numRows, table->numConsCols, CONS_REF_BYTES, &refs) ||
        !cellsFit(left, table->numRows, table->numRsrcCols, 4, &values) ||
        !cellsFit(left, table->numRows, 1, 8, &texts)) {
        return false;
    }
    // Each part can fit alone while the whole does not. With 100 bytes left, one row, 5 consumer
    // columns and 2 resource columns need 20 + 8 + 60 + 8 + 8 = 104, so the table is refused.
    return left < 0 || names + rsrcNames + refs + values + texts <= static_cast<size_t>(left);
}

// Takes a table at any stage of being built, because null arrays and null rows are skipped. The
// counts bound every loop here and so are cleared last.
void releaseTable(Limit_RL_Table* table, VYRHeader* hdr) {
    freeTextArray_(&table->consColNames, table->numConsCols);
    freeTextArray_(&table->rsrcColNames, table->numRsrcCols);
    for (int r = 0; table->consRefs != nullptr && r < table->numRows; ++r) {
        // Each cell owns its names and text, so these go before the row that holds the cell.
        for (int c = 0; table->consRefs[r] != nullptr && c < table->numConsCols; ++c) {
            xdrFreeByFunc(consRefElement, &table->consRefs[r][c], hdr);
        }
        free(table->consRefs[r]);
    }
    free(table->consRefs);
    table->consRefs = nullptr;
    // The values are plain floats, so freeing the rows is enough.
    for (int r = 0; table->rsrcValues != nullptr && r < table->numRows; ++r) {
        free(table->rsrcValues[r]);
    }
    free(table->rsrcValues);
    table->rsrcValues = nullptr;
    freeTextArray_(&table->rowTexts1, table->numRows);
    freeTextArray_(&table->rowTexts2, table->numRows);
    table->numRows = 0;
    table->numConsCols = 0;
    table->numRsrcCols = 0;
}

// A row array of rows rows, each of cols zero-filled cells; none when
// either is 0.
template <typename T>
bool allocateRows(T*** rowsOut, int rows, int cols) {
    // Without columns no row array is made, even when there are rows. The code that walks the
    // cells must then never look at a row.
    if (rows <= 0 || cols <= 0) {
        return true;
    }
    *rowsOut = static_cast<T**>(calloc(static_cast<size_t>(rows), sizeof(T*)));
    if (*rowsOut == nullptr) {
        return false;
    }
    // A failure halfway leaves the finished rows attached and the others null, a state that
    // releaseTable can take apart.
    for (int r = 0; r < rows; ++r) {
        if (((*rowsOut)[r] = static_cast<T*>(calloc(static_cast<size_t>(cols), sizeof(T)))) ==
            nullptr) {
            return false;
        }
    }
    return true;
}

// Stops at the first failed allocation and frees nothing itself; the caller must then call
// releaseTable.
bool allocateTable(Limit_RL_Table* table) {
    // A count of 0 passes and leaves the array null, which is not a failure.
    auto texts = [](char*** array, int count) {
        return count <= 0 ||
               (*array = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)))) !=
                   nullptr;
    };
    return texts(&table->consColNames, table->numConsCols) &&
           texts(&table->rsrcColNames, table->numRsrcCols) &&
           allocateRows(&table->consRefs, table->numRows, table->numConsCols) &&
           allocateRows(&table->rsrcValues, table->numRows, table->numRsrcCols) &&
           texts(&table->rowTexts1, table->numRows) && texts(&table->rowTexts2, table->numRows);
}

// An encoder is given a table whose arrays hold what its counts say.
bool tableShaped(const Limit_RL_Table* table) {
    // This looks at the arrays and rows that codeTableCells will index, not at the texts inside
    // them.
    int rows = table->numRows;
    int cons = table->numConsCols;
    int rsrc = table->numRsrcCols;
    if (rows < 0 || cons < 0 || rsrc < 0 || (cons > 0 && table->consColNames == nullptr) ||
        (rsrc > 0 && table->rsrcColNames == nullptr) ||
        (rows > 0 && (table->rowTexts1 == nullptr || table->rowTexts2 == nullptr))) {
        return false;
    }
    // The reference array is required just when there are both rows and columns, matching what
    // allocateRows makes on decode.
    if (rows > 0 && cons > 0 && table->consRefs == nullptr) {
        return false;
    }
    if (rows > 0 && rsrc > 0 && table->rsrcValues == nullptr) {
        return false;
    }
    // The column counts are tested first, so a row array that may be null is not read when it has
    // no columns.
    for (int r = 0; r < rows; ++r) {
        if ((cons > 0 && table->consRefs[r] == nullptr) ||
            (rsrc > 0 && table->rsrcValues[r] == nullptr)) {
            return false;
        }
    }
    return true;
}

// The table goes out by kind, not by row. Two rows with one column of each sort travel as both
// column names, two references, two values, the two first texts, then the two second texts. Encode
// relies on tableShaped and decode on allocateTable having run before.
bool codeTableCells(XDR* xdrs, Limit_RL_Table* table, VYRHeader* hdr) {
    for (int c = 0; c < table->numConsCols; ++c) {
        if (!xdr_var_string(xdrs, &table->consColNames[c])) {
            return false;
        }
    }
    for (int c = 0; c < table->numRsrcCols; ++c) {
        if (!xdr_var_string(xdrs, &table->rsrcColNames[c])) {
            return false;
        }
    }
    for (int r = 0; r < table->numRows; ++r) {
        for (int c = 0; c < table->numConsCols; ++c) {
            if (!xdr_arrayElement(xdrs, &table->consRefs[r][c], hdr, consRefElement, nullptr)) {
                return false;
            }
        }
    }
    for (int r = 0; r < table->numRows; ++r) {
        for (int c = 0; c < table->numRsrcCols; ++c) {
            if (!xdr_float(xdrs, &table->rsrcValues[r][c])) {
                return false;
            }
        }
    }
    for (int r = 0; r < table->numRows; ++r) {
        if (!xdr_var_string(xdrs, &table->rowTexts1[r])) {
            return false;
        }
    }
    for (int r = 0; r < table->numRows; ++r) {
        if (!xdr_var_string(xdrs, &table->rowTexts2[r])) {
            return false;
        }
    }
    return true;
}

// The cluster information travels from version 15 on; free releases it
// whatever the version.
template <typename Info>
void releaseInfo(Info* info, VYRHeader* hdr, int (*usageCoder)(XDR*, void*, VYRHeader*)) {
    // The usage goes through the given coder because its type differs between the two info
    // records; the other parts have the same type in both.
    releaseTable(&info->table, hdr);
    xdrFreeByFunc(usageCoder, &info->usage, hdr);
    freeGroupInfoReply_(&info->groups1);
    freeGroupInfoReply_(&info->groups2);
    free(info->clusterInfo.resTable);
    info->clusterInfo.resTable = nullptr;
    info->clusterInfo.nRes = 0;
}

template <typename Info>
int codeInfo(XDR* xdrs, Info* info, VYRHeader* hdr, int (*usageCoder)(XDR*, void*, VYRHeader*)) {
    if (missing(xdrs, info, hdr)) {
        return 0;
    }
    // Free does not look at the version, so cluster information is released even under an old
    // header.
    if (xdrs->x_op == XDR_FREE) {
        releaseInfo(info, hdr, usageCoder);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // The zeroing is what allows releaseInfo after a failure: parts the chain below never
        // reached are null with zero counts.
        memset(static_cast<void*>(info), 0, sizeof *info);
    }
    // Before 15 the cluster information travels neither way: an encoder
    // that sent it to such a peer would leave bytes the peer does not read.
    bool ok = xdr_int(xdrs, &info->number) && xdr_Limit_RL_Table(xdrs, &info->table, hdr) &&
              usageCoder(xdrs, &info->usage, hdr) &&
              xdr_groupInfoReply(xdrs, &info->groups1, hdr) &&
              xdr_groupInfoReply(xdrs, &info->groups2, hdr) &&
              (xdrVersionOf_(hdr) < 15 || xdr_vyInfo(xdrs, &info->clusterInfo, hdr));
    // A failed encode releases nothing, as the record belongs to the caller.
    if (!ok && decode) {
        releaseInfo(info, hdr, usageCoder);
    }
    return ok ? 1 : 0;
}

// The choice between this adapter and the next decides the wire form of an info record: this one
// lets the trailing number through, the other has none.
int usageCoder(XDR* xdrs, void* usage, VYRHeader* hdr) {
    return xdr_Limit_RL_RsrcUsage(xdrs, static_cast<Limit_RL_RsrcUsage*>(usage), hdr);
}

int usageGBCoder(XDR* xdrs, void* usage, VYRHeader* hdr) {
    return xdr_Limit_RL_RsrcUsage_GB(xdrs, static_cast<Limit_RL_RsrcUsage_GB*>(usage), hdr);
}

// Each item costs its own estimate plus 4 for its frame. No items give 4 + 8 = 12, and two items
// of 60 give 4 + 128 + 8 = 140.
unsigned int usageEstimate(int numItems, const Limit_RL_RsrcUsageItem* items) {
    unsigned int size = 4;
    for (int i = 0; items != nullptr && i < numItems; ++i) {
        size += xdrsize_Limit_RL_RsrcUsageItem(&items[i]) + 4;
    }
    return (size & ~3u) + 8;
}

template <typename Info>
unsigned int infoEstimate(const Info* info) {
    if (info == nullptr) {
        return 0;
    }
    // The estimate takes no header, so the cluster information's fixed share is counted even for a
    // peer that will not be sent it. Each of its resources adds 312.
    unsigned int size = xdrsize_Limit_RL_Table(&info->table) +
                        usageEstimate(info->usage.numItems, info->usage.items) +
                        xdrsize_limitGroupInfoReply(&info->groups1) +
                        xdrsize_limitGroupInfoReply(&info->groups2) + 195732 +
                        312 * static_cast<unsigned int>(info->clusterInfo.nRes);
    return roundedPlus4(size);
}

void releaseInfoList(Limit_RL_InfoList* list, VYRHeader* hdr) {
    for (int i = 0; list->infos != nullptr && i < list->number; ++i) {
        // A list cut short has null slots after the last record it began, and these are skipped.
        // Each record is its own allocation, so it is freed after its contents.
        if (list->infos[i] != nullptr) {
            xdrFreeByFunc(infoGBElement, list->infos[i], hdr);
            free(list->infos[i]);
        }
    }
    free(list->infos);
    list->infos = nullptr;
    // The names are bounded by the same number as the records, so it is cleared after both are
    // gone.
    freeTextArray_(&list->names, list->number);
    list->number = 0;
}

}  // namespace

int xdr_limitConsumer(XDR* xdrs, struct limitConsumer* consumer, struct VYRHeader* hdr) {
    if (missing(xdrs, consumer, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(consumer->name);
        consumer->name = nullptr;
        return 1;
    }
    // The type comes before the name on the wire.
    return xdr_int(xdrs, &consumer->type) && xdr_var_string(xdrs, &consumer->name) ? 1 : 0;
}

unsigned int xdrsize_limitConsumer(const struct limitConsumer* consumer) {
    return consumer != nullptr ? 20 + xdrTextPart_(consumer->name) : 0;
}

int xdr_Limit_RL_ConsumerSet(XDR* xdrs, struct Limit_RL_ConsumerSet* set, struct VYRHeader* hdr) {
    if (missing(xdrs, set, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(set->name);
        set->name = nullptr;
        // The consumers are freed one by one while the count still holds, and the count is cleared
        // with the array.
        for (int i = 0; set->consumers != nullptr && i < set->numConsumers; ++i) {
            xdrFreeByFunc(consumerElement, &set->consumers[i], hdr);
        }
        free(set->consumers);
        set->consumers = nullptr;
        set->numConsumers = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        memset(set, 0, sizeof *set);
    }
    // The list routine works on an untyped pointer. It is stored back before the result is looked
    // at, so an array left by a failed decode stays reachable from the set.
    void* consumers = set->consumers;
    int ok = xdr_var_string(xdrs, &set->name) && xdr_int(xdrs, &set->numConsumers) &&
             xdr_framedElements_(xdrs, &consumers, set->numConsumers, sizeof(limitConsumer),
                                 CONSUMER_BYTES, hdr, consumerElement);
    set->consumers = static_cast<limitConsumer*>(consumers);
    // With no array the count has to be 0. If a partial array remains, the count is kept so that a
    // later free can walk it.
    if (!ok && xdrs->x_op == XDR_DECODE && set->consumers == nullptr) {
        set->numConsumers = 0;
    }
    return ok;
}

unsigned int xdrsize_Limit_RL_ConsumerSet(const struct Limit_RL_ConsumerSet* set) {
    if (set == nullptr) {
        return 0;
    }
    unsigned int size = 16 + xdrTextPart_(set->name);
    for (int i = 0; set->consumers != nullptr && i < set->numConsumers; ++i) {
        // The added 4 is the frame word each consumer travels in.
        size += xdrsize_limitConsumer(&set->consumers[i]) + 4;
    }
    return roundedPlus4(size);
}

int xdr_Limit_RL_ConsRef(XDR* xdrs, struct Limit_RL_ConsRef* ref, struct VYRHeader* hdr) {
    if (missing(xdrs, ref, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(&ref->names, ref->numNames);
        ref->numNames = 0;
        free(ref->text);
        ref->text = nullptr;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        memset(ref, 0, sizeof *ref);
    }
    if (!xdr_int(xdrs, &ref->numNames) || !xdr_textArray_(xdrs, &ref->names, ref->numNames)) {
        // The count goes back to 0 so that a later free does not walk names that were not read.
        if (xdrs->x_op == XDR_DECODE) {
            ref->numNames = 0;
        }
        return 0;
    }
    // When the text fails, the names and their count remain in the record. Inside a table,
    // releaseTable then frees them cell by cell.
    return xdr_var_string(xdrs, &ref->text) ? 1 : 0;
}

unsigned int xdrsize_Limit_RL_ConsRef(const struct Limit_RL_ConsRef* ref) {
    if (ref == nullptr) {
        return 0;
    }
    unsigned int size = 20 + xdrTextPart_(ref->text);
    for (int i = 0; ref->names != nullptr && i < ref->numNames; ++i) {
        size += 12 + xdrTextPart_(ref->names[i]);
    }
    return size;
}

int xdr_Limit_RsrcInfo(XDR* xdrs, struct Limit_RsrcInfo* resource) {
    if (xdrs == nullptr) {
        return 0;
    }
    // There is nothing to free in an absent resource, so that succeeds, while coding one fails.
    if (resource == nullptr) {
        return xdrs->x_op == XDR_FREE ? 1 : 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(resource->name);
        resource->name = nullptr;
        if (resource->type == LIMIT_VALUE_TEXT) {
            free(resource->value.text);
            resource->value.text = nullptr;
        }
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // The failure path frees the name and perhaps the text, so neither may hold an old pointer
        // when the reading starts.
        memset(resource, 0, sizeof *resource);
    }
    // Returns 0 so that it can stand as the failing side of each result below. A null step skips
    // the log, and an encoder's record is left alone.
    auto failed = [&](const char* step) {
        if (step != nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_Limit_RsrcInfo", step);
        }
        if (decode) {
            free(resource->name);
            resource->name = nullptr;
            // The value counts as a text only once the type says so; before the type is read it is
            // 0 from the clearing.
            if (resource->type == LIMIT_VALUE_TEXT) {
                free(resource->value.text);
            }
            resource->value.text = nullptr;
        }
        return 0;
    };
    if (!xdr_var_string(xdrs, &resource->name) || !xdr_int(xdrs, &resource->number) ||
        !xdr_int(xdrs, &resource->type)) {
        return failed("xdr_STRING");
    }
    // The type just coded decides what follows it on the wire, so it must come before the value in
    // both directions.
    switch (resource->type) {
        case LIMIT_VALUE_FLAG:
            return xdr_bool(xdrs, &resource->value.flag) ? 1 : failed("xdr_BOOL");
        case LIMIT_VALUE_NUMBER:
            return xdr_float(xdrs, &resource->value.number) ? 1 : failed("xdr_FLOAT32");
        case LIMIT_VALUE_TEXT:
            return xdr_var_string(xdrs, &resource->value.text) ? 1 : failed("xdr_STRING");
        // The length of an unknown kind of value cannot be told, so nothing after it could be
        // read. An encoder fails here too, with the name, number and type already written.
        default:
            return failed(nullptr);
    }
}

unsigned int xdrsize_Core_RsrcInfo(const struct Limit_RsrcInfo* resource) {
    if (resource == nullptr) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: Input entry is NULL.", "xdrsize_Core_RsrcInfo");
        }
        return 0;
    }
    // A number whose name has a text part of 8 gives 16 + 8 + 4 = 28, which becomes 32. An unknown
    // type adds nothing for its value.
    unsigned int size = 16 + xdrTextPart_(resource->name);
    if (resource->type == LIMIT_VALUE_FLAG || resource->type == LIMIT_VALUE_NUMBER) {
        size += 4;
    } else if (resource->type == LIMIT_VALUE_TEXT) {
        size += 8 + xdrTextPart_(resource->value.text);
    }
    return roundedPlus4(size);
}

int xdr_Limit_RL_ResourceSet(XDR* xdrs, struct Limit_RL_ResourceSet* set, struct VYRHeader* hdr) {
    if (xdrs == nullptr) {
        return 0;
    }
    // Free comes ahead of the test for a null set, so releasing an absent set succeeds. The header
    // is not tested at all here.
    if (xdrs->x_op == XDR_FREE) {
        if (set != nullptr) {
            releaseResources(set);
        }
        return 1;
    }
    if (set == nullptr) {
        return 0;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        set->numResources = 0;
        set->resourceV = nullptr;
    }
    if (!xdr_int(xdrs, &set->numResources)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_Limit_RL_ResourceSet", "xdr_int");
        if (decode) {
            set->numResources = 0;
        }
        return 0;
    }
    // Must succeed before the loop, which indexes the array up to the full count. After a failed
    // decode the count is reset to match the missing array.
    if (!xdrReadyArrayOf_(xdrs, &set->resourceV, set->numResources, RESOURCE_BYTES)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_Limit_RL_ResourceSet", "calloc");
        if (decode) {
            set->numResources = 0;
        }
        return 0;
    }
    for (int i = 0; i < set->numResources; ++i) {
        if (!xdr_arrayElement(xdrs, &set->resourceV[i], hdr, resourceElement, nullptr)) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_Limit_RL_ResourceSet",
                      "xdr_CoreArrayElement", "resourceV");
            // The elements read so far and the one that failed are all released, since the count
            // still covers the whole array.
            if (decode) {
                releaseResources(set);
            }
            return 0;
        }
    }
    return 1;
}

unsigned int xdrsize_Limit_RL_ResourceSet(const struct Limit_RL_ResourceSet* set) {
    if (set == nullptr) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: Input entry is NULL.", "xdrsize_Limit_RL_ResourceSet");
        }
        return 0;
    }
    // An empty set gives 4 for its count, rounded and raised to 8.
    unsigned int size = 4;
    for (int i = 0; set->resourceV != nullptr && i < set->numResources; ++i) {
        size += xdrsize_Core_RsrcInfo(&set->resourceV[i]) + 4;
    }
    return roundedPlus4(size);
}

int xdr_Limit_RL_RsrcUsageItem(XDR* xdrs, struct Limit_RL_RsrcUsageItem* item,
                               struct VYRHeader* hdr) {
    if (missing(xdrs, item, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(item->name);
        item->name = nullptr;
        // The set is an allocation of its own: releaseResources empties it, and the record itself
        // is freed after that.
        if (item->resources != nullptr) {
            releaseResources(item->resources);
            free(item->resources);
            item->resources = nullptr;
        }
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        item->name = nullptr;
        // The item owns its set, so decode makes one even for an item without resources. If a
        // later read fails, name and set stay on the item, and codeUsage releases them with the
        // others.
        item->resources =
            static_cast<Limit_RL_ResourceSet*>(calloc(1, sizeof(Limit_RL_ResourceSet)));
        if (item->resources == nullptr) {
            return 0;
        }
    } else if (item->resources == nullptr) {
        // An encoder must supply a set, though it may be empty, since the peer always reads the
        // set's count.
        return 0;
    }
    return xdr_var_string(xdrs, &item->name) && xdr_Limit_RL_ResourceSet(xdrs, item->resources, hdr)
               ? 1
               : 0;
}

unsigned int xdrsize_Limit_RL_RsrcUsageItem(const struct Limit_RL_RsrcUsageItem* item) {
    // An absent item gives the largest unsigned value, not 0 as an absent set does. usageEstimate
    // does not meet this case because it passes addresses of array elements.
    if (item == nullptr) {
        return 0xFFFFFFFFu;
    }
    return roundedPlus4(16 + xdrTextPart_(item->name) +
                        xdrsize_Limit_RL_ResourceSet(item->resources));
}

int xdr_Limit_RL_RsrcUsage(XDR* xdrs, struct Limit_RL_RsrcUsage* usage, struct VYRHeader* hdr) {
    if (missing(xdrs, usage, hdr)) {
        return 0;
    }
    return codeUsage(xdrs, &usage->numItems, &usage->items, &usage->trailer, hdr,
                     "xdr_Limit_RL_RsrcUsage");
}

int xdr_Limit_RL_RsrcUsage_GB(XDR* xdrs, struct Limit_RL_RsrcUsage_GB* usage,
                              struct VYRHeader* hdr) {
    if (missing(xdrs, usage, hdr)) {
        return 0;
    }
    // The null trailer makes codeUsage stop after the items.
    return codeUsage(xdrs, &usage->numItems, &usage->items, nullptr, hdr,
                     "xdr_Limit_RL_RsrcUsage_GB");
}

unsigned int xdrsize_Limit_RL_RsrcUsage(const struct Limit_RL_RsrcUsage* usage) {
    return usage != nullptr ? usageEstimate(usage->numItems, usage->items) : 0xFFFFFFFFu;
}

int xdr_Limit_RL_Table(XDR* xdrs, struct Limit_RL_Table* table, struct VYRHeader* hdr) {
    if (missing(xdrs, table, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTable(table, hdr);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(table, 0, sizeof *table);
    }
    // All three counts travel ahead of the contents, so a decoder can judge the whole table before
    // it allocates.
    if (!xdr_int(xdrs, &table->numRows) || !xdr_int(xdrs, &table->numConsCols) ||
        !xdr_int(xdrs, &table->numRsrcCols)) {
        if (decode) {
            memset(table, 0, sizeof *table);
        }
        return 0;
    }
    if (decode) {
        // The order matters: the counts come from the stream and must pass this test before they
        // size an allocation. Nothing is allocated yet, so clearing the record is enough on
        // failure.
        if (!tableFits(xdrs, table)) {
            memset(table, 0, sizeof *table);
            return 0;
        }
        if (!allocateTable(table)) {
            releaseTable(table, hdr);
            return 0;
        }
    } else if (!tableShaped(table)) {
        return 0;
    }
    if (!codeTableCells(xdrs, table, hdr)) {
        if (decode) {
            releaseTable(table, hdr);
        }
        return 0;
    }
    return 1;
}

unsigned int xdrsize_Limit_RL_Table(const struct Limit_RL_Table* table) {
    if (table == nullptr) {
        return 0;
    }
    // The three counts take 12 bytes, so an empty table gives 16 after the rounding.
    unsigned int size = 12;
    for (int c = 0; table->consColNames != nullptr && c < table->numConsCols; ++c) {
        size += 12 + xdrTextPart_(table->consColNames[c]);
    }
    for (int c = 0; table->rsrcColNames != nullptr && c < table->numRsrcCols; ++c) {
        size += 12 + xdrTextPart_(table->rsrcColNames[c]);
    }
    for (int r = 0; table->consRefs != nullptr && r < table->numRows; ++r) {
        for (int c = 0; table->consRefs[r] != nullptr && c < table->numConsCols; ++c) {
            size += xdrsize_Limit_RL_ConsRef(&table->consRefs[r][c]);
        }
    }
    // Tested for positive counts because the product is unsigned. Three rows by two columns add 4
    // * 3 * 2 = 24.
    if (table->numRows > 0 && table->numRsrcCols > 0) {
        size += 4 * static_cast<unsigned int>(table->numRows) *
                static_cast<unsigned int>(table->numRsrcCols);
    }
    for (int r = 0; r < table->numRows; ++r) {
        // The 24 covers both texts of a row, and it is counted even when the text arrays are
        // absent.
        size += 24 + xdrTextPart_(table->rowTexts1 != nullptr ? table->rowTexts1[r] : nullptr) +
                xdrTextPart_(table->rowTexts2 != nullptr ? table->rowTexts2[r] : nullptr);
    }
    return roundedPlus4(size);
}

int xdr_Limit_RL_Info(XDR* xdrs, struct Limit_RL_Info* info, struct VYRHeader* hdr) {
    return codeInfo(xdrs, info, hdr, usageCoder);
}

int xdr_Limit_RL_Info_GB(XDR* xdrs, struct Limit_RL_Info_GB* info, struct VYRHeader* hdr) {
    return codeInfo(xdrs, info, hdr, usageGBCoder);
}

unsigned int xdrsize_limitGroupInfoReply(const struct groupInfoReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    unsigned int size = 20;
    for (int i = 0; reply->groups != nullptr && i < reply->numGroups; ++i) {
        const groupInfoEnt& group = reply->groups[i];
        // A group costs 120 besides its texts. One group with two user shares and no text parts
        // gives 20 + 120 + 56 = 196, which becomes 200.
        size += 100 + 20 + xdrTextPart_(group.group) + xdrTextPart_(group.memberList);
        for (int s = 0; group.userShares != nullptr && s < group.numUserShares; ++s) {
            size += 28 + xdrTextPart_(group.userShares[s].user);
        }
    }
    return roundedPlus4(size);
}

unsigned int xdrsize_Limit_RL_Info(const struct Limit_RL_Info* info) {
    return infoEstimate(info);
}

unsigned int xdrsize_Limit_RL_Info_GB(const struct Limit_RL_Info_GB* info) {
    return infoEstimate(info);
}

int xdr_Limit_RL_InfoList(XDR* xdrs, struct Limit_RL_InfoList* list, struct VYRHeader* hdr) {
    if (missing(xdrs, list, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseInfoList(list, hdr);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(list, 0, sizeof *list);
    }
    if (!xdr_int(xdrs, &list->number)) {
        if (decode) {
            list->number = 0;
        }
        return 0;
    }
    if (decode) {
        int fits = 0;
        // INFO_BYTES adds up to 48 for each entry, so a count of 3 with 100 bytes left asks for
        // more than the stream can hold.
        list->names = static_cast<char**>(
            xdrCallocArray_(xdrs, list->number, sizeof(char*), INFO_BYTES, &fits));
        // The records' array is sized by a count that has already passed, and a list of 0 entries
        // needs none.
        if (fits && list->number > 0) {
            list->infos = static_cast<Limit_RL_Info_GB**>(
                calloc(static_cast<size_t>(list->number), sizeof(Limit_RL_Info_GB*)));
            fits = list->infos != nullptr;
        }
        if (!fits) {
            // Covers both a refused count and a failed second allocation, and sets the number back
            // to 0.
            releaseInfoList(list, hdr);
            return 0;
        }
    } else if (list->number < 0 ||
               (list->number > 0 && (list->names == nullptr || list->infos == nullptr))) {
        return 0;
    }
    bool ok = true;
    // All names travel before the first record, so this cannot be merged with the loop below.
    for (int i = 0; ok && i < list->number; ++i) {
        ok = xdr_var_string(xdrs, &list->names[i]) == 1;
    }
    for (int i = 0; ok && i < list->number; ++i) {
        // A record is allocated when its turn comes, so a list cut short
        // never holds more than it read.
        if (decode && (list->infos[i] = static_cast<Limit_RL_Info_GB*>(
                           calloc(1, sizeof(Limit_RL_Info_GB)))) == nullptr) {
            ok = false;
            break;
        }
        // The null test is for encode, where an empty slot fails the list: the count was already
        // sent, so no entry can be left out.
        ok = list->infos[i] != nullptr &&
             xdr_arrayElement(xdrs, list->infos[i], hdr, infoGBElement, nullptr) == 1;
    }
    if (!ok && decode) {
        releaseInfoList(list, hdr);
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_Limit_RL_InfoList(const struct Limit_RL_InfoList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    // An entry without a record still counts its name's text part and the two added fours, as the
    // record's estimate is then 0.
    for (int i = 0; i < list->number; ++i) {
        size += xdrTextPart_(list->names != nullptr ? list->names[i] : nullptr) + 4 +
                xdrsize_Limit_RL_Info_GB(list->infos != nullptr ? list->infos[i] : nullptr) + 4;
    }
    return roundedPlus4(size);
}
