// Rows of the remote cluster records: the request, an application entry and
// the reply in its two forms.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/clusterInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// Variant 1 is the empty request: count 0 with a null list, so the two always agree.
void buildClusterReq(void* record, int variant) {
    auto* req = static_cast<cInfoReq*>(record);
    req->numClusters = variant == 0 ? 2 : 0;
    req->clusters = variant == 0 ? dupTexts({"east", "west"}) : nullptr;
}

// Fills an application in place, both for its own row and inside a cluster entry. Variant 0 has
// two key/value pairs, "k0" and "k1"; any other variant has none, with a null array that the loop
// below never touches.
void fillApp(rmbCluAppEnt* app, int variant) {
    app->name = dupText(variant == 0 ? "blast" : "");
    app->text = dupText(variant == 0 ? "sequence search" : letters(200));
    app->numKvs = variant == 0 ? 2 : 0;
    app->kvs = variant == 0 ? zeroed<keyVal>(2) : nullptr;
    for (int i = 0; i < app->numKvs; ++i) {
        app->kvs[i].key = dupText("k" + std::to_string(i));
        app->kvs[i].value = dupText(i == 0 ? "v" : "");
    }
}

void buildApp(void* record, int variant) {
    fillApp(static_cast<rmbCluAppEnt*>(record), variant);
}

// The index only names the cluster, while the variant decides whether its lists are filled, so one
// reply can hold a full and an empty entry side by side.
void fillEntry(rmbCluInfoEnt* entry, int index, int variant) {
    entry->cluster = dupText("cluster" + std::to_string(index));
    entry->numQueuePairs = variant == 0 ? 2 : 0;
    entry->queuePairs = variant == 0 ? zeroed<queuePairEnt>(2) : nullptr;
    for (int p = 0; p < entry->numQueuePairs; ++p) {
        // The braces fill the members in declaration order, two texts and then two numbers, so
        // this line depends on that order. The numbers are 0 and -1 for the first pair, 1 and -2
        // for the second.
        entry->queuePairs[p] = {dupText("local" + std::to_string(p)),
                                dupText("remote" + std::to_string(p)), p, -p - 1};
    }
    entry->numApps = variant == 0 ? 1 : 0;
    entry->apps = variant == 0 ? zeroed<rmbCluAppEnt>(1) : nullptr;
    // The array is null in the other variants, so the entry may be touched only here.
    if (variant == 0) {
        fillApp(&entry->apps[0], 0);
    }
}

void buildReply(void* record, int variant) {
    auto* reply = static_cast<rmbCluInfoReply*>(record);
    reply->numClusters = variant == 0 ? 2 : 0;
    reply->clusters = variant == 0 ? zeroed<rmbCluInfoEnt>(2) : nullptr;
    for (int i = 0; i < reply->numClusters; ++i) {
        // Variant 0 gives "cluster0" with two queue pairs and one application, then "cluster1"
        // with neither, which checks that an empty entry after a full one is kept apart.
        fillEntry(&reply->clusters[i], i, i == 0 ? 0 : 1);
    }
}

// Built arrays are the record's own, unlike a decoded reply's.
void releaseBuiltReply(void* record) {
    auto* reply = static_cast<rmbCluInfoReply*>(record);
    XDR xdrs;
    // Only the operation is set and the buffer members are not, so this stream is good for freeing
    // and nothing else.
    xdrs.x_op = XDR_FREE;
    VYRHeader hdr{};
    // The zeroed header would say version 0. 34 lies above the versions the row lists (17, 26 and
    // 27), so fields that start at those are covered as well.
    hdr.version = 34;
    xdr_rmbCluInfoReply(&xdrs, reply, &hdr);
    // This has to follow the coder's pass, which would otherwise be handed a dangling pointer.
    free(reply->clusters);
    reply->clusters = nullptr;
}

// Reuses buildReply for the embedded base and adds a number and two lists. The first list is empty
// in variant 1 but the second has one element in both, so an empty list is also tried with a
// filled one beside it.
void buildReplyExt(void* record, int variant) {
    auto* reply = static_cast<rmbCluInfoReplyExt*>(record);
    buildReply(&reply->base, variant);
    reply->number = variant == 0 ? 7 : -1;
    reply->numFirst = variant == 0 ? 2 : 0;
    reply->first = variant == 0 ? zeroed<rmbCluTextNumber>(2) : nullptr;
    for (int i = 0; i < reply->numFirst; ++i) {
        // Gives "first0" with 10 and "first1" with 11, values not used elsewhere in the record.
        reply->first[i] = {dupText("first" + std::to_string(i)), i + 10};
    }
    reply->numSecond = 1;
    reply->second = zeroed<rmbCluTextNumber>(1);
    reply->second[0] = {dupText(variant == 0 ? "second" : ""), -5};
}

// Same steps as releaseBuiltReply, except that the array to free by hand sits inside base.
void releaseBuiltReplyExt(void* record) {
    auto* reply = static_cast<rmbCluInfoReplyExt*>(record);
    XDR xdrs;
    xdrs.x_op = XDR_FREE;
    VYRHeader hdr{};
    hdr.version = 34;
    xdr_rmbCluInfoReplyExt(&xdrs, reply, &hdr);
    free(reply->base.clusters);
    reply->base.clusters = nullptr;
}

// A decoded record's lists are released at any version, as the caller does.
void releaseDecodedReplyExt(void* record) {
    // Unlike the built form, this leaves base.clusters alone after the coder's pass, because a
    // decoded reply does not own that array.
    auto* reply = static_cast<rmbCluInfoReplyExt*>(record);
    XDR xdrs;
    xdrs.x_op = XDR_FREE;
    VYRHeader hdr{};
    hdr.version = 34;
    xdr_rmbCluInfoReplyExt(&xdrs, reply, &hdr);
}

// Encoders send a cluster's applications whatever the version; decoders
// read them from this version on, so older versions round-trip only as far
// as the decode (the version gates below it have tests of their own).
constexpr int kFirstWithApplications = 17;

}  // namespace

// The coder takes no header, so the message version cannot affect it and the list of versions is
// empty: only 34 is tried.
const Row& clusterReqRow() {
    static const Row row{"xdr_cInfoReq",
                         sizeof(cInfoReq),
                         headerlessCoderOf<cInfoReq, xdr_cInfoReq>,
                         buildClusterReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// Tried at 26, 27 and 34. Both release members are null, so built and decoded records alike go
// through the coder in free mode.
const Row& rmbCluAppEntRow() {
    static const Row row{"xdr_rmbCluAppEnt",
                         sizeof(rmbCluAppEnt),
                         coderOf<rmbCluAppEnt, xdr_rmbCluAppEnt>,
                         buildApp,
                         2,
                         estimateOf<rmbCluAppEnt, xdrsize_rmbCluAppEnt>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {26, 27}};
    return row;
}

// The false is there only to reach the member after it, since the initializers go by position. The
// versions tried are 17, 26, 27 and 34, none below the round-trip limit of 17.
const Row& rmbCluInfoReplyRow() {
    static const Row row{"xdr_rmbCluInfoReply",
                         sizeof(rmbCluInfoReply),
                         coderOf<rmbCluInfoReply, xdr_rmbCluInfoReply>,
                         buildReply,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         releaseBuiltReply,
                         {17, 26, 27},
                         false,
                         kFirstWithApplications};
    return row;
}

// Needs both release functions, as a built record owns its cluster array and a decoded one does
// not. It is tried at 17, 27 and 34.
const Row& rmbCluInfoReplyExtRow() {
    static const Row row{"xdr_rmbCluInfoReplyExt",
                         sizeof(rmbCluInfoReplyExt),
                         coderOf<rmbCluInfoReplyExt, xdr_rmbCluInfoReplyExt>,
                         buildReplyExt,
                         2,
                         estimateOf<rmbCluInfoReplyExt, xdrsize_rmbCluInfoReplyExt>,
                         nullptr,
                         releaseDecodedReplyExt,
                         releaseBuiltReplyExt,
                         {17, 27},
                         false,
                         kFirstWithApplications};
    return row;
}

}  // namespace wktest::xdr
