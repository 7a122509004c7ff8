// Rows of the information request's family and of the group reply's.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/infoReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

// Each xdr coder under test gets a Row that bundles its name, its record size, its coder and a
// builder that fills a record for a numbered variant. The builders lean on dupText, letters and
// textArray for heap texts, and fillGroup does the work shared by the group records. An accessor
// hands out one Row, and that Row carries the builder together with its variant count, so the two
// must change together. Variant 0 is the well filled record in these builders, while the higher
// ones turn to empty, long or extreme values.
char* dupText(const std::string& text) {
    return strdup(text.c_str());
}

// The alphabet wraps after z and start shifts its first letter, so letters(3, 25) gives "zab".
// With n of zero the result is empty. Different starts keep long texts distinguishable from one
// another.
std::string letters(size_t n, size_t start) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += static_cast<char>('a' + (start + i) % 26);
    }
    return out;
}

namespace {

// Slots must be at least the number of texts, because the copy loop has no bound of its own. Slots
// beyond the texts stay null from calloc, and a request for zero slots still allocates one.
char** textArray(std::initializer_list<std::string> texts, size_t slots) {
    auto** out = static_cast<char**>(calloc(slots > 0 ? slots : 1, sizeof(char*)));
    size_t i = 0;
    for (const std::string& text : texts) {
        out[i++] = dupText(text);
    }
    return out;
}

// The variants cover the three shapes of the names array: plain names followed by extras, an extra
// alone, and no array. The count in infoReqRow has to match the cases here, since a number above 1
// falls to the default.
void buildInfoReq(void* record, int variant) {
    auto* req = static_cast<infoReq*>(record);
    switch (variant) {
        case 0:
            // Two names and both extra names.
            req->options = 0x2019 | INFOREQ_EXTRA_NAME | INFOREQ_SECOND_EXTRA_NAME;
            // numNames counts only the plain names, yet the array holds four texts. "hostA" and
            // "host b" are the counted ones, and the two extras announced by the option bits
            // follow at index 2 and 3.
            req->numNames = 2;
            req->names = textArray({"hostA", "host b", "local.example", "second"}, 4);
            req->resReq = dupText("select[mem>100] rusage[mem=20]");
            break;
        case 1:
            // The host query's form without names: one extra name.
            req->options = 0x200 | INFOREQ_EXTRA_NAME;
            // With no plain names the extra name moves to index 0, so its place depends on
            // numNames and is not fixed. Its 255 letters also make it a long text.
            req->numNames = 0;
            req->names = textArray({letters(255)}, 1);
            req->resReq = dupText("");
            break;
        default:
            req->options = 0x2019;
            req->numNames = 0;
            // No extra name bit is set by name here and numNames is zero, so a null array goes
            // with a request that announces no names.
            req->names = nullptr;
            req->resReq = dupText("");
            break;
    }
}

// Variant 0 puts an empty name between a short one and one of 300 letters, so an empty text inside
// a list is covered as well. Variant 1 pairs a zero count with a null array and sets every option
// bit through -1.
void buildNameListReq(void* record, int variant) {
    auto* req = static_cast<nameListReq*>(record);
    req->options = variant == 0 ? 7 : -1;
    req->numNames = variant == 0 ? 3 : 0;
    req->names = variant == 0 ? textArray({"q1", "", letters(300)}, 3) : nullptr;
    req->text = dupText(variant == 0 ? "text with blanks" : "");
}

// The second variant combines an empty key with a value of 1000 letters, so the two lengths lie
// far apart in one record.
void buildKeyVal(void* record, int variant) {
    auto* pair = static_cast<keyVal*>(record);
    pair->key = dupText(variant == 0 ? "gpu.mode" : "");
    pair->value = dupText(variant == 0 ? "exclusive process" : letters(1000));
}

// Variant 1 writes nothing, so count and values keep what the record held on entry.
void buildIntArray(void* record, int variant) {
    auto* array = static_cast<intArray*>(record);
    if (variant == 0) {
        array->count = 4;
        array->values = static_cast<int*>(calloc(4, sizeof(int)));
        // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int,
        // and negating it would give a wider type. Together with 0, -1 and the largest int this
        // covers both ends of the range.
        int values[] = {0, -1, 2147483647, -2147483647 - 1};
        // The copy takes its size from the local array, so count, the calloc above and the
        // initializer must all stay at four elements.
        memcpy(array->values, values, sizeof values);
    }
}

// The record is a bare int64_t and not a struct. Variant 0 fills both 32-bit halves, 7 above and 5
// below, which makes 30064771077. Variant 1 is the largest value that still fits a signed 32-bit
// int.
void buildJobId(void* record, int variant) {
    auto* id = static_cast<int64_t*>(record);
    *id = variant == 0 ? (int64_t{7} << 32 | 5) : 2147483647;
}

// The record is the char pointer itself, hence the cast to char**. Variant 1 stores an allocated
// empty text and not a null pointer.
void buildStringField(void* record, int variant) {
    *static_cast<char**>(record) = dupText(variant == 0 ? "one text" : "");
}

// Texts are derived from name, so entries of one reply differ from each other: "g0" gets the
// members "g0_u1 g0_u2" and the administrator "admin_g0". All pointers in the entry are
// overwritten without being freed, so the entry must not own anything yet.
void fillGroup(groupInfoEnt* ent, const std::string& name, int shares, int texts, int options) {
    ent->group = dupText(name);
    ent->memberList = dupText(name + "_u1 " + name + "_u2");
    ent->adminList = dupText("admin_" + name);
    ent->numUserShares = shares;
    // Zero shares give a null pointer instead of calloc(0), whose result may or may not be null.
    // The texts array below follows the same rule.
    ent->userShares =
        shares > 0
            ? static_cast<userShares*>(calloc(static_cast<size_t>(shares), sizeof(userShares)))
            : nullptr;
    for (int i = 0; i < shares; ++i) {
        ent->userShares[i].user = dupText(name + "_share" + std::to_string(i));
        // Shares rise with the index, 10, 20, 30 and so on, so swapped entries would show.
        ent->userShares[i].shares = 10 * (i + 1);
    }
    ent->numTexts = texts;
    ent->texts = texts > 0 ? static_cast<char**>(calloc(static_cast<size_t>(texts), sizeof(char*)))
                           : nullptr;
    for (int i = 0; i < texts; ++i) {
        ent->texts[i] = dupText("text " + std::to_string(i) + " of " + name);
    }
    ent->options = options;
    ent->integerA = 17;
    // integerB is nonzero only when the options carry its bit, which keeps the flag and the value
    // consistent within the entry.
    ent->integerB = (options & GRP_OPT_INTEGER_B) != 0 ? -3 : 0;
}

// Variant 2 matches neither branch and leaves the record as it was handed in; it is the third
// variant counted in groupInfoReplyRow.
void buildGroupInfoReplyRow(void* record, int variant) {
    auto* reply = static_cast<groupInfoReply*>(record);
    if (variant == 0) {
        // Three groups with two, zero and one user shares.
        reply->numGroups = 3;
        reply->groups = static_cast<groupInfoEnt*>(calloc(3, sizeof(groupInfoEnt)));
        // The three groups also differ in options and texts: one, none and two texts, and only g1
        // carries the integerB bit.
        fillGroup(&reply->groups[0], "g0", 2, 1, GRP_OPT_DEFAULT_OWNER);
        fillGroup(&reply->groups[1], "g1", 0, 0, GRP_OPT_INTEGER_B);
        fillGroup(&reply->groups[2], "g2", 1, 2, 0);
    } else if (variant == 1) {
        reply->numGroups = 1;
        // fillGroup is bypassed here. The fields not assigned below, such as the share and text
        // arrays and their counts, remain zero or null from calloc.
        reply->groups = static_cast<groupInfoEnt*>(calloc(1, sizeof(groupInfoEnt)));
        groupInfoEnt& g = reply->groups[0];
        g.group = dupText("g1");
        g.memberList = dupText("alice bob");
        g.options = GRP_OPT_DEFAULT_OWNER;
        g.adminList = dupText("carol");
    }
}

void buildGroupInfoEnt(void* record, int variant) {
    auto* ent = static_cast<groupInfoEnt*>(record);
    if (variant == 0) {
        fillGroup(ent, "engineering", 3, 2, GRP_OPT_INTEGER_B | GRP_OPT_DEFAULT_OWNER);
    } else {
        // Nothing but the name and members: the administrators travel as "".
        ent->group = dupText(letters(64));
        ent->memberList = dupText("");
        // Every option bit is set except the one for integerB, which matches the fact that
        // integerB is not assigned in this branch.
        ent->options = -1 & ~GRP_OPT_INTEGER_B;
    }
}

void buildUserShares(void* record, int variant) {
    auto* share = static_cast<userShares*>(record);
    share->user = dupText(variant == 0 ? "alice" : "");
    share->shares = variant == 0 ? 42 : -1;
}

// The numbered integers get their own number as value and the floats differ too, so two fields
// coded in the wrong order would show up.
void buildShareAcct(void* record, int variant) {
    auto* ent = static_cast<shareAcctInfoEnt*>(record);
    ent->shareAcctPath = dupText(variant == 0 ? "/root/research" : "");
    ent->integer1 = 1;
    ent->float1 = 1.5f;
    ent->integer2 = 2;
    // Negative zero compares equal to zero although its sign bit is set, so the sign is visible
    // only in the bytes or through a sign test.
    ent->float2 = variant == 0 ? 2.25f : -0.0f;
    ent->integer3 = 3;
    ent->integer4 = 4;
    ent->float3 = 3.125f;
    ent->integer5 = 5;
    ent->float4 = 1e30f;
    ent->integer6 = variant == 0 ? 6 : -2147483647;
}

// A Row stores estimators with a const void* parameter, so the typed size function needs this cast
// in between.
unsigned estimateInfoReq(const void* record) {
    return xdrsize_infoReq(static_cast<const infoReq*>(record));
}

}  // namespace

// Unlike the builders above, this one has external linkage and takes the number of groups, so a
// caller can scale the reply. Each group has two shares and one text. The count must not be
// negative, as the cast to size_t would turn it into a huge allocation. An array already in the
// reply is overwritten, not freed.
void buildGroupReply(groupInfoReply* reply, int groups) {
    reply->numGroups = groups;
    reply->groups =
        static_cast<groupInfoEnt*>(calloc(static_cast<size_t>(groups), sizeof(groupInfoEnt)));
    for (int i = 0; i < groups; ++i) {
        fillGroup(&reply->groups[i], "group" + std::to_string(i), 2, 1, GRP_OPT_DEFAULT_OWNER);
    }
}

// The Row is a function-local static: it is built on the first call, and the returned reference
// stays valid until the program ends. The other accessors work the same way. The 3 is the number
// of variants buildInfoReq distinguishes.
const Row& infoReqRow() {
    static const Row row{
        "xdr_infoReq",   sizeof(infoReq), coderOf<infoReq, xdr_infoReq>,   buildInfoReq, 3,
        estimateInfoReq, nullptr,         releaseOf<infoReq, freeInfoReq>, nullptr,      {3, 4}};
    return row;
}

const Row& nameListReqRow() {
    static const Row row{"xdr_nameListReq",
                         sizeof(nameListReq),
                         headerlessCoderOf<nameListReq, xdr_nameListReq>,
                         buildNameListReq,
                         2,
                         estimateOf<nameListReq, xdrsize_nameListReq>,
                         nullptr,
                         releaseOf<nameListReq, freeNameListReq>,
                         nullptr,
                         {}};
    return row;
}

const Row& keyValRow() {
    static const Row row{"xdr_keyVal",
                         sizeof(keyVal),
                         coderOf<keyVal, xdr_keyVal>,
                         buildKeyVal,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& intArrayRow() {
    static const Row row{"xdr_intArray",
                         sizeof(intArray),
                         headerlessCoderOf<intArray, xdr_intArray>,
                         buildIntArray,
                         2,
                         estimateOf<intArray, xdrsize_intArray>,
                         nullptr,
                         releaseOf<intArray, freeIntArray>,
                         nullptr,
                         {}};
    return row;
}

// The record size is that of the plain int64_t, and with no memory behind the number there is
// nothing to release.
const Row& jobIdOnlyRow() {
    static const Row row{"xdr_jobIdOnly",
                         sizeof(int64_t),
                         coderOf<int64_t, xdr_jobIdOnly>,
                         buildJobId,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {7, 8}};
    return row;
}

// The size is that of one pointer, matching buildStringField, which treats the record as a char**.
const Row& stringFieldRow() {
    static const Row row{"xdr_stringField",
                         sizeof(char*),
                         headerlessCoderOf<char*, xdr_stringField>,
                         buildStringField,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// Three variants are needed to reach the one that leaves the reply untouched; with 2 the builder
// would never be asked for it.
const Row& groupInfoReplyRow() {
    static const Row row{"xdr_groupInfoReply",
                         sizeof(groupInfoReply),
                         coderOf<groupInfoReply, xdr_groupInfoReply>,
                         buildGroupInfoReplyRow,
                         3,
                         estimateOf<groupInfoReply, xdrsize_groupInfoReply>,
                         nullptr,
                         releaseOf<groupInfoReply, freeGroupInfoReply_>,
                         nullptr,
                         {14, 15, 21, 22, 27}};
    return row;
}

const Row& groupInfoEntRow() {
    static const Row row{"xdr_groupInfoEnt",
                         sizeof(groupInfoEnt),
                         coderOf<groupInfoEnt, xdr_groupInfoEnt>,
                         buildGroupInfoEnt,
                         2,
                         estimateOf<groupInfoEnt, xdrsize_groupInfoEnt_>,
                         nullptr,
                         releaseOf<groupInfoEnt, freeGroupInfoEnt_>,
                         nullptr,
                         {4, 5, 21, 22, 27}};
    return row;
}

const Row& userSharesRow() {
    static const Row row{"xdr_userShares",
                         sizeof(userShares),
                         coderOf<userShares, xdr_userShares>,
                         buildUserShares,
                         2,
                         estimateOf<userShares, xdrsize_userShares_>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& shareAcctInfoEntRow() {
    static const Row row{"xdr_shareAcctInfoEnt",
                         sizeof(shareAcctInfoEnt),
                         coderOf<shareAcctInfoEnt, xdr_shareAcctInfoEnt>,
                         buildShareAcct,
                         2,
                         estimateOf<shareAcctInfoEnt, xdrsize_shareAcctInfoEnt_>,
                         nullptr,
                         releaseOf<shareAcctInfoEnt, freeShareAcctInfoEnt_>,
                         nullptr,
                         {21, 22, 26, 27}};
    return row;
}

}  // namespace wktest::xdr
