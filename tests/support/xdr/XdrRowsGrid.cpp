// Rows of the grid product's records, the allocation and entry lists, the
// host summaries and fairshare records.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/allocList.h"
#include "batchlib/xdr/entryLists.h"
#include "batchlib/xdr/fairshare.h"
#include "batchlib/xdr/gridBroker.h"
#include "batchlib/xdr/gridStatus.h"
#include "batchlib/xdr/hostSummaries.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// Makes the stem followed by 0, 1 and so on: numbered("host", 2) gives "host0" and "host1". A
// count of zero or less gives an empty vector.
std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(stem + std::to_string(i));
    }
    return out;
}

// Returns null for a count of zero or less, so an empty list looks the same as in a zeroed record.
// The count is not stored here; the caller must put the same number in the record's count member,
// or the coder would walk past the end or leave names behind.
char** names(const std::string& stem, int count) {
    return count > 0 ? dupTexts(numbered(stem, count)) : nullptr;
}

// Relies on the record being zeroed: outside variant 0 the texts and the status list are not
// touched, so they stay null with a count of 0.
void fillUpdateReq(cnrJobStatusUpdateReq* req, int variant) {
    // The cast must come before the shift, as shifting a 32-bit int by 32 is undefined. The result
    // is 30064772306, with 7 in the high half and 1234 in the low half, so a coder that drops or
    // swaps a half is noticed. -1 sets every bit.
    req->jobId = variant == 0 ? (int64_t{7} << 32 | 1234) : -1;
    // The smallest 32-bit int, written as a subtraction because 2147483648 does not fit an int as
    // a literal.
    req->number = variant == 0 ? 3 : -2147483647 - 1;
    if (variant == 0) {
        req->detail.text1 = dupText("detail one");
        req->detail.text3 = dupText(letters(70));
        req->detail.text4 = dupText("");
        req->numStatuses = 2;
        req->statuses = zeroed<cnrJobStatus>(2);
        // Only the first status is filled; the second stays zeroed, so a null text inside a list
        // is tried too.
        req->statuses[0].status = dupText("RUNNING");
        req->text = dupText("trailing");
    }
    // Set in both variants, so the detail part has a nonzero number even when its texts are null.
    req->detail.number = 42;
}

void buildUpdateReq(void* record, int variant) {
    fillUpdateReq(static_cast<cnrJobStatusUpdateReq*>(record), variant);
}

// Variant 0 puts a filled and a sparse request in one list. Variant 1 writes nothing and so leaves
// an empty list.
void buildUpdateReqList(void* record, int variant) {
    auto* list = static_cast<cnrJobStatusUpdateReqList*>(record);
    if (variant == 0) {
        list->count = 2;
        list->reqs = zeroed<cnrJobStatusUpdateReq>(2);
        fillUpdateReq(&list->reqs[0], 0);
        fillUpdateReq(&list->reqs[1], 1);
    }
}

// The acks are an array inside the record, so their number is the same in every variant and only
// their contents differ.
void fillUpdateReply(cnrJobStatusUpdateReply* reply, int variant) {
    reply->jobId = variant == 0 ? (int64_t{7} << 32 | 1234) : 99;
    for (int i = 0; i < CNR_ACKS; ++i) {
        // Runs -1, 0, 1 and on, which gives a negative, a zero and positive numbers.
        reply->acks[i].number = i - 1;
        // In variant 0 the ack at index 1 has a null text while "ack 0" before it has one, so a
        // null must not shift the texts after it. In variant 1 they are all null.
        reply->acks[i].text =
            variant == 0 && i != 1 ? dupText("ack " + std::to_string(i)) : nullptr;
    }
}

void buildUpdateReply(void* record, int variant) {
    fillUpdateReply(static_cast<cnrJobStatusUpdateReply*>(record), variant);
}

void buildUpdateReplyList(void* record, int variant) {
    auto* list = static_cast<cnrJobStatusUpdateReplyList*>(record);
    if (variant == 0) {
        list->count = 3;
        list->replies = zeroed<cnrJobStatusUpdateReply>(3);
        for (int i = 0; i < 3; ++i) {
            // Gives variants 0, 1, 0: a reply without texts between two that have them.
            fillUpdateReply(&list->replies[i], i % 2);
        }
    }
}

// The parameter carries an underscore because a plain "names" would hide the helper function
// called below. Both counts may be 0, and then both lists are null.
void fillAllocGroup(allocGroup* group, int names_, int entries) {
    // The number is the count of names and not an index, so the two groups of buildAllocList
    // become "group2" and "group0".
    group->name = dupText("group" + std::to_string(names_));
    group->text2 = dupText("");
    group->startTime = 1700000000;
    // The largest signed 32-bit number, as the upper edge for a time.
    group->endTime = 2147483647;
    group->state = 2;
    group->numNames = names_;
    group->names = names("host", names_);
    group->numEntries = entries;
    group->entries = entries > 0 ? zeroed<allocEntry>(entries) : nullptr;
    for (int i = 0; i < entries; ++i) {
        allocEntry& e = group->entries[i];
        e.number1 = i;
        // Gives 0, -1, -2 over three entries, the mirror of number1, so the two members can be
        // told apart from the second entry on.
        e.number2 = -i;
        e.number3 = 100;
        e.kind1 = 1;
        e.kind2 = 4;
        e.text1 = dupText("entry" + std::to_string(i));
        e.text3 = dupText(letters(33));
    }
}

// One group has 2 names and 3 entries, the other has neither, and the list adds a single name of
// its own. The differing counts 2, 3 and 1 show when a coder takes the wrong one.
void buildAllocList(void* record, int variant) {
    auto* list = static_cast<allocList*>(record);
    if (variant == 0) {
        list->numGroups = 2;
        list->groups = zeroed<allocGroup>(2);
        fillAllocGroup(&list->groups[0], 2, 3);
        fillAllocGroup(&list->groups[1], 0, 0);
        list->numNames = 1;
        list->names = names("list", 1);
    }
}

// Collects the addresses of the number members so that one loop can fill them. In variant 0 they
// hold 1 to 18 in order, so two swapped members show up in the result; otherwise they all hold -1.
void buildTextIntEntry(void* record, int variant) {
    auto* e = static_cast<textIntEntry*>(record);
    int* ints[] = {&e->n1,  &e->n2,  &e->n3,  &e->n4,  &e->n5,  &e->n6,  &e->n7,  &e->n8,  &e->n9,
                   &e->n10, &e->n11, &e->n12, &e->n13, &e->n14, &e->n15, &e->n16, &e->n17, &e->n18};
    // The bound must equal the length of the pointer array above; a member added there needs this
    // number raised, or it would stay 0.
    for (int i = 0; i < 18; ++i) {
        *ints[i] = variant == 0 ? i + 1 : -1;
    }
    // Texts not set here stay null from the zeroed record, which mixes null and present texts in
    // one entry. In the other variants they are all null.
    if (variant == 0) {
        e->t1 = dupText("t1");
        e->t3 = dupText(letters(9));
        e->t5 = dupText("");
        e->t7 = dupText("seventh");
    }
}

// Sets the plain members in both variants and the two lists only in variant 0, so the second entry
// of the list keeps its numbers while its lists are null. The small numbers are all different,
// which exposes a wrong order.
void fillJobListEntry(jobListEntry* e, int variant) {
    e->t1 = dupText("job list " + std::to_string(variant));
    e->t12 = dupText("twelfth");
    e->n1 = 1;
    e->n2 = 2;
    e->kind = 3;
    // l1 and l2 take the largest and the smallest 32-bit int.
    e->l1 = 2147483647;
    e->n3 = 4;
    e->l2 = -2147483647 - 1;
    e->l3 = 7;
    e->w1 = 1700000000;
    e->w3 = -1;
    e->n4 = 5;
    if (variant == 0) {
        e->numJobIds = 2;
        e->jobIds = zeroed<int64_t>(2);
        // 12884901989, an id that needs more than 32 bits, followed by 102, which does not; a
        // decoder that reads only half of an id would fail on the first.
        e->jobIds[0] = int64_t{3} << 32 | 101;
        e->jobIds[1] = 102;
        e->numNames = 2;
        e->names = names("n", 2);
    }
}

void buildJobListEntryList(void* record, int variant) {
    auto* list = static_cast<jobListEntryList*>(record);
    // Set before the variant is tested, so an empty list still comes with a nonzero trailer.
    list->trailer = variant == 0 ? 12 : -1;
    if (variant == 0) {
        list->count = 2;
        list->entries = zeroed<jobListEntry>(2);
        fillJobListEntry(&list->entries[0], 0);
        fillJobListEntry(&list->entries[1], 1);
    }
}

// The lists get separate lengths and stems, "a0" onwards and "b0" onwards, so a coder that mixes
// the two lists is caught by both count and content.
void fillTwoListEntry(twoListEntry* e, int first, int second) {
    e->t1 = dupText("one");
    e->t2 = dupText("two");
    e->t3 = dupText("three");
    e->t6 = dupText("");
    e->n1 = 11;
    e->n2 = 22;
    e->kind = 2;
    e->numFirst = first;
    e->first = names("a", first);
    e->numSecond = second;
    e->second = names("b", second);
}

void buildTwoListEntryList(void* record, int variant) {
    auto* list = static_cast<twoListEntryList*>(record);
    if (variant == 0) {
        list->count = 2;
        list->entries = zeroed<twoListEntry>(2);
        // Two and one names here, then none at all in the entry after it.
        fillTwoListEntry(&list->entries[0], 2, 1);
        fillTwoListEntry(&list->entries[1], 0, 0);
    }
}

// The lengths of the two lists come from the caller; the 5 texts and 11 integers are arrays inside
// the record, and these loop bounds must not exceed their sizes.
void fillBrokerInfo(gridBrokerInfo* e, int first, int second) {
    for (int i = 0; i < 5; ++i) {
        e->texts[i] = dupText(i == 2 ? "" : "broker text " + std::to_string(i));
    }
    for (int i = 0; i < 11; ++i) {
        // Holds 100 to 110, so each value tells its own position.
        e->integers[i] = 100 + i;
    }
    e->numFirst = first;
    e->first = names("f", first);
    e->numSecond = second;
    e->second = names("s", second);
}

void buildBrokerInfoReply(void* record, int variant) {
    auto* reply = static_cast<gridBrokerInfoReply*>(record);
    if (variant == 0) {
        reply->count = 2;
        reply->entries = zeroed<gridBrokerInfo>(2);
        // Three names beside an empty list here, and one beside two in the next entry, so a list
        // is tried both alone and with a neighbour.
        fillBrokerInfo(&reply->entries[0], 3, 0);
        fillBrokerInfo(&reply->entries[1], 1, 2);
    }
}

void buildBrokerResourceReply(void* record, int variant) {
    auto* reply = static_cast<gridBrokerResourceReply*>(record);
    if (variant == 0) {
        reply->count = 2;
        reply->entries = zeroed<gridBrokerResource>(2);
        for (int i = 0; i < 2; ++i) {
            reply->entries[i].name = dupText(i == 0 ? "abc" : "");
            reply->entries[i].integer = -i;
            for (int r = 0; r < 4; ++r) {
                // Entry 0 holds 0, 0.25, 0.5 and 0.75, and entry 1 is one step further, up to 1.0.
                // Multiples of a quarter are exact in a float, so a round trip can be compared for
                // equality.
                reply->entries[i].reals[r] = 0.25f * static_cast<float>(r + i);
            }
        }
    }
}

// One number sizes three of the four lists. With 0 the record keeps its texts and integers but has
// four null lists.
void fillMegaHost(pydMegaHost* host, int lists) {
    for (int i = 0; i < 3; ++i) {
        host->texts[i] = dupText("summary" + std::to_string(i));
        host->integers[i] = 7 * i;
    }
    host->numNames1 = lists;
    host->names1 = names("h", lists);
    // Kept at 1 rather than the common length, so with lists of 2 or 3 a coder that uses the wrong
    // count for this list is noticed.
    host->numNames2 = lists > 0 ? 1 : 0;
    host->names2 = names("g", host->numNames2);
    host->numValued = lists;
    host->valued = lists > 0 ? zeroed<pydNamedValue>(lists) : nullptr;
    for (int i = 0; i < lists; ++i) {
        host->valued[i].name = dupText("v" + std::to_string(i));
        // Gives 0, 1.5 and 3, all exact in a float.
        host->valued[i].value = 1.5f * static_cast<float>(i);
    }
    host->numPairs = lists;
    host->pairs = lists > 0 ? zeroed<textPair>(lists) : nullptr;
    for (int i = 0; i < lists; ++i) {
        host->pairs[i].first = dupText("key" + std::to_string(i));
        host->pairs[i].second = dupText("");
    }
}

// The variant changes only what the first part holds. The second part stays zeroed, so a filled
// and an empty part are tried together.
void buildMegaHostInfoReply(void* record, int variant) {
    auto* reply = static_cast<pydMegaHostInfoReply*>(record);
    // Both parts are allocated in every variant, so neither pointer is null even in the otherwise
    // empty reply.
    reply->first = zeroed<pydMegaHostInfo>(1);
    reply->second = zeroed<pydMegaHostInfo>(1);
    if (variant == 0) {
        reply->first->numNames = 2;
        reply->first->names = names("cluster", 2);
        reply->first->numHosts = 2;
        reply->first->hosts = zeroed<pydMegaHost>(2);
        // A host with lists of two, followed by one without any list.
        fillMegaHost(&reply->first->hosts[0], 2);
        fillMegaHost(&reply->first->hosts[1], 0);
    }
}

// Variant 0 gives 3, 1, 3 and 3 elements in the four lists; variant 1 leaves them all null.
void buildMegaHost(void* record, int variant) {
    fillMegaHost(static_cast<pydMegaHost*>(record), variant == 0 ? 3 : 0);
}

// The leading number is set in both variants, 4 or -1, so a reply without entries still carries a
// value.
void buildConfReply(void* record, int variant) {
    auto* reply = static_cast<globalFairshareConfReply*>(record);
    reply->leading = variant == 0 ? 4 : -1;
    if (variant == 0) {
        reply->numEntries = 2;
        reply->entries = zeroed<globalFairshareConfEnt>(2);
        for (int i = 0; i < 2; ++i) {
            globalFairshareConfEnt& ent = reply->entries[i];
            ent.name = dupText("policy" + std::to_string(i));
            ent.numMembers = i == 0 ? 2 : 0;
            // Takes the length from the member just set, so the count and the list cannot differ:
            // "cl0" and "cl1" for the first policy, null for the second.
            ent.members = names("cl", ent.numMembers);
            ent.integer1 = 1;
            ent.integer2 = 2;
            ent.text = dupText(i == 0 ? "text" : "");
        }
    }
}

// Derives the load from one base so that records at different levels can be told apart: base 10
// gives 10 to 13 with a load of 5, and base 200 gives 200 to 203 with a load of 100. The second
// load is always -1.
void fillLoad(shareLoad* load, int base) {
    for (int i = 0; i < 4; ++i) {
        load->values[i] = base + i;
    }
    load->loads[0] = 0.5f * static_cast<float>(base);
    load->loads[1] = -1.0f;
}

// Builds a tree of policies, accounts and members. Variant 0 has two policies, the first with two
// accounts of one member each.
void buildShareLoadReply(void* record, int variant) {
    auto* reply = static_cast<shareLoadReply*>(record);
    reply->leading = 1;
    // Leaves the leading number 1 with no policies and a null array, relying on the zeroed record.
    if (variant != 0) {
        return;
    }
    reply->numPolicies = 2;
    reply->policies = zeroed<shareLoadPolicy>(2);
    shareLoadPolicy& p = reply->policies[0];
    p.name = dupText("gpolicy");
    p.kind = 2;
    p.numAccts = 2;
    p.accts = zeroed<shareLoadAcct>(2);
    for (int a = 0; a < 2; ++a) {
        p.accts[a].name = dupText("acct" + std::to_string(a));
        // The accounts use bases 10 and 20 and their members 100 and 200, so the ranges do not
        // overlap and a load read into the wrong level is visible.
        fillLoad(&p.accts[a].load, 10 * (a + 1));
        p.accts[a].numMembers = 1;
        p.accts[a].members = zeroed<shareLoadMember>(1);
        p.accts[a].members[0].name = dupText("member" + std::to_string(a));
        fillLoad(&p.accts[a].members[0].load, 100 * (a + 1));
    }
    // This policy has only a name and a kind; its account count and array stay zero from the
    // allocation, which tries an empty policy after a full one.
    reply->policies[1].name = dupText("empty");
    reply->policies[1].kind = 3;
}

}  // namespace

// The initializers go by position and must follow the order of the members of Row. With no
// releaseBuilt, the same free function also gets the record made by buildUpdateReq, so the builder
// has to allocate in the shape that function expects.
const Row& cnrJobStatusUpdateReqRow() {
    static const Row row{"xdr_cnrJobStatusUpdateReq",
                         sizeof(cnrJobStatusUpdateReq),
                         coderOf<cnrJobStatusUpdateReq, xdr_cnrJobStatusUpdateReq>,
                         buildUpdateReq,
                         2,
                         estimateOf<cnrJobStatusUpdateReq, xdrsize_cnrJobStatusUpdateReq>,
                         nullptr,
                         releaseOf<cnrJobStatusUpdateReq, freeCnrJobStatusUpdateReq_>,
                         nullptr,
                         {}};
    return row;
}

// Has a free function of its own for the list, used for built and decoded lists alike.
const Row& cnrJobStatusUpdateReqListRow() {
    static const Row row{"xdr_cnrJobStatusUpdateReqList",
                         sizeof(cnrJobStatusUpdateReqList),
                         coderOf<cnrJobStatusUpdateReqList, xdr_cnrJobStatusUpdateReqList>,
                         buildUpdateReqList,
                         2,
                         estimateOf<cnrJobStatusUpdateReqList, xdrsize_cnrJobStatusUpdateReqList>,
                         nullptr,
                         releaseOf<cnrJobStatusUpdateReqList, freeCnrJobStatusUpdateReqList_>,
                         nullptr,
                         {}};
    return row;
}

// Names no release function, so the texts of the acks are released by the coder in free mode,
// unlike those of the list below.
const Row& cnrJobStatusUpdateReplyRow() {
    static const Row row{"xdr_cnrJobStatusUpdateReply",
                         sizeof(cnrJobStatusUpdateReply),
                         coderOf<cnrJobStatusUpdateReply, xdr_cnrJobStatusUpdateReply>,
                         buildUpdateReply,
                         2,
                         estimateOf<cnrJobStatusUpdateReply, xdrsize_cnrJobStatusUpdateReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// The empty list of versions means that only 34 is tried.
const Row& cnrJobStatusUpdateReplyListRow() {
    static const Row row{
        "xdr_cnrJobStatusUpdateReplyList",
        sizeof(cnrJobStatusUpdateReplyList),
        coderOf<cnrJobStatusUpdateReplyList, xdr_cnrJobStatusUpdateReplyList>,
        buildUpdateReplyList,
        2,
        estimateOf<cnrJobStatusUpdateReplyList, xdrsize_cnrJobStatusUpdateReplyList>,
        nullptr,
        releaseOf<cnrJobStatusUpdateReplyList, freeCnrJobStatusUpdateReplyList_>,
        nullptr,
        {}};
    return row;
}

// freeAllocList gets built lists too, among them the empty one of variant 1 with null groups and
// names.
const Row& allocListRow() {
    static const Row row{"xdr_allocList",
                         sizeof(allocList),
                         coderOf<allocList, xdr_allocList>,
                         buildAllocList,
                         2,
                         estimateOf<allocList, xdrsize_allocList>,
                         nullptr,
                         releaseOf<allocList, freeAllocList>,
                         nullptr,
                         {}};
    return row;
}

// Tried at 26, 27 and 34, the two listed being where its layout changes.
const Row& textIntEntryRow() {
    static const Row row{"xdr_textIntEntry",
                         sizeof(textIntEntry),
                         coderOf<textIntEntry, xdr_textIntEntry>,
                         buildTextIntEntry,
                         2,
                         estimateOf<textIntEntry, xdrsize_textIntEntry>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {26, 27}};
    return row;
}

// Tried at 25, 26 and 34, so the entries are coded on both sides of the change at 26.
const Row& jobListEntryListRow() {
    static const Row row{"xdr_jobListEntryList",
                         sizeof(jobListEntryList),
                         coderOf<jobListEntryList, xdr_jobListEntryList>,
                         buildJobListEntryList,
                         2,
                         estimateOf<jobListEntryList, xdrsize_jobListEntryList>,
                         nullptr,
                         releaseOf<jobListEntryList, freeJobListEntryList_>,
                         nullptr,
                         {25, 26}};
    return row;
}

// Tried at 24, 25 and 34, one version earlier than the job list entries.
const Row& twoListEntryListRow() {
    static const Row row{"xdr_twoListEntryList",
                         sizeof(twoListEntryList),
                         coderOf<twoListEntryList, xdr_twoListEntryList>,
                         buildTwoListEntryList,
                         2,
                         estimateOf<twoListEntryList, xdrsize_twoListEntryList>,
                         nullptr,
                         releaseOf<twoListEntryList, freeTwoListEntryList_>,
                         nullptr,
                         {24, 25}};
    return row;
}

// Both release members are null, so the nested name lists are released by the coder in free mode.
const Row& gridBrokerInfoReplyRow() {
    static const Row row{"xdr_gridBrokerInfoReply",
                         sizeof(gridBrokerInfoReply),
                         coderOf<gridBrokerInfoReply, xdr_gridBrokerInfoReply>,
                         buildBrokerInfoReply,
                         2,
                         estimateOf<gridBrokerInfoReply, xdrsize_gridBrokerInfoReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& gridBrokerResourceReplyRow() {
    static const Row row{"xdr_gridBrokerResourceReply",
                         sizeof(gridBrokerResourceReply),
                         coderOf<gridBrokerResourceReply, xdr_gridBrokerResourceReply>,
                         buildBrokerResourceReply,
                         2,
                         estimateOf<gridBrokerResourceReply, xdrsize_gridBrokerResourceReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// The host is tried alone here with lists of three, and again inside the reply of the next row
// with lists of two.
const Row& pydMegaHostRow() {
    static const Row row{"xdr_pydMegaHost",
                         sizeof(pydMegaHost),
                         coderOf<pydMegaHost, xdr_pydMegaHost>,
                         buildMegaHost,
                         2,
                         estimateOf<pydMegaHost, xdrsize_pydMegaHost>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// The two parts are separate allocations, and with no release function given, the coder in free
// mode has to deal with them for built and decoded replies.
const Row& pydMegaHostInfoReplyRow() {
    static const Row row{"xdr_pydMegaHostInfoReply",
                         sizeof(pydMegaHostInfoReply),
                         coderOf<pydMegaHostInfoReply, xdr_pydMegaHostInfoReply>,
                         buildMegaHostInfoReply,
                         2,
                         estimateOf<pydMegaHostInfoReply, xdrsize_pydMegaHostInfoReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// The free function also meets the second policy, whose member list is null.
const Row& globalFairshareConfReplyRow() {
    static const Row row{"xdr_globalFairshareConfReply",
                         sizeof(globalFairshareConfReply),
                         coderOf<globalFairshareConfReply, xdr_globalFairshareConfReply>,
                         buildConfReply,
                         2,
                         estimateOf<globalFairshareConfReply, xdrsize_globalFairshareConfReply>,
                         nullptr,
                         releaseOf<globalFairshareConfReply, freeGlobalFairshareConfReply_>,
                         nullptr,
                         {}};
    return row;
}

// The free function has to go down three levels, from policies to accounts to members, and to cope
// with the policy that has no accounts.
const Row& shareLoadReplyRow() {
    static const Row row{"xdr_shareLoadReply",
                         sizeof(shareLoadReply),
                         coderOf<shareLoadReply, xdr_shareLoadReply>,
                         buildShareLoadReply,
                         2,
                         estimateOf<shareLoadReply, xdrsize_shareLoadReply>,
                         nullptr,
                         releaseOf<shareLoadReply, freeShareLoadReply_>,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
