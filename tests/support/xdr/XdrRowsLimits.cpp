// Rows of the resource limit records.
#include <cstdlib>
#include <cstring>

#include "batchlib/base/threadLayer.h"
#include "batchlib/comm/threadData.h"
#include "batchlib/xdr/limitInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

// Gives one slot per text, filled through dupText, and adds no null end marker, so the record must
// keep the count beside the array. The callers in this file store a null array for a count of zero
// instead of calling this with an empty list.
char** dupTexts(const std::vector<std::string>& texts) {
    auto** out = zeroed<char*>(static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        out[i] = dupText(texts[i]);
    }
    return out;
}

namespace {

// The type picks which member of value is filled, and i varies the contents. With
// LIMIT_VALUE_NUMBER and i = 1, number is 11 and the value is 2.5 * 2 = 5.0. Index 1 is also the
// one that gets the very long name.
void fillResource(Limit_RsrcInfo* res, int type, int i) {
    res->name = dupText(i == 1 ? letters(300) : "res" + std::to_string(i));
    res->number = 10 + i;
    res->type = type;
    if (type == LIMIT_VALUE_FLAG) {
        res->value.flag = 1;
    } else if (type == LIMIT_VALUE_NUMBER) {
        res->value.number = 2.5f * static_cast<float>(i + 1);
    } else {
        // Every type other than flag and number lands here as text. Index 0 gives an empty text
        // rather than a null one.
        res->value.text = dupText(i == 0 ? "" : "text value " + std::to_string(i));
    }
}

// A count of zero gives a null array, and the loop then never touches it. Any count of two or more
// includes the long name that fillResource gives to index 1.
void fillResourceSet(Limit_RL_ResourceSet* set, int count) {
    set->numResources = count;
    set->resourceV = count > 0 ? zeroed<Limit_RsrcInfo>(count) : nullptr;
    for (int i = 0; i < count; ++i) {
        // The type cycles through 0, 1 and 2, so a set of four resources has the types 0, 1, 2, 0.
        fillResource(&set->resourceV[i], i % 3, i);
    }
}

// The tag keeps the texts of different references apart: two names with tag "01" give "01_user0"
// and "01_user1", and the text "ref 01". Without names the array is null, but the text is still
// set, to an empty string.
void fillRef(Limit_RL_ConsRef* ref, int names, const std::string& tag) {
    ref->numNames = names;
    std::vector<std::string> texts;
    for (int i = 0; i < names; ++i) {
        texts.push_back(tag + "_user" + std::to_string(i));
    }
    ref->names = names > 0 ? dupTexts(texts) : nullptr;
    ref->text = dupText(names > 0 ? "ref " + tag : "");
}

// Each item gets a resource set of its own in a separate allocation, so the items share no memory.
// A count of zero leaves a null array.
void fillUsageItems(int* numItems, Limit_RL_RsrcUsageItem** items, int count) {
    *numItems = count;
    *items = count > 0 ? zeroed<Limit_RL_RsrcUsageItem>(count) : nullptr;
    for (int i = 0; i < count; ++i) {
        (*items)[i].name = dupText("consumer" + std::to_string(i));
        (*items)[i].resources = zeroed<Limit_RL_ResourceSet>(1);
        // The sets grow with the index, so three items hold 2, 3 and 4 resources. Starting at two
        // means that even the first set reaches the long name.
        fillResourceSet((*items)[i].resources, i + 2);
    }
}

}  // namespace

// Column names depend only on the column counts and row texts only on the row count, while the two
// cell arrays need both counts above zero. When either is zero, the cell pointer is left as the
// caller passed it, so the table must come in zeroed.
void buildLimitTable(Limit_RL_Table* table, int rows, int consCols, int rsrcCols) {
    table->numRows = rows;
    table->numConsCols = consCols;
    table->numRsrcCols = rsrcCols;
    std::vector<std::string> cons;
    std::vector<std::string> rsrc;
    for (int c = 0; c < consCols; ++c) {
        cons.push_back(c == 0 ? "USERS" : "QUEUES" + std::to_string(c));
    }
    for (int c = 0; c < rsrcCols; ++c) {
        rsrc.push_back(c == 0 ? "SLOTS" : "MEM" + std::to_string(c));
    }
    table->consColNames = consCols > 0 ? dupTexts(cons) : nullptr;
    table->rsrcColNames = rsrcCols > 0 ? dupTexts(rsrc) : nullptr;
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int r = 0; r < rows; ++r) {
        first.push_back("limit" + std::to_string(r));
        // Row 0 has an empty second text, and later rows have numbered ones.
        second.push_back(r == 0 ? "" : "second text " + std::to_string(r));
    }
    table->rowTexts1 = rows > 0 ? dupTexts(first) : nullptr;
    table->rowTexts2 = rows > 0 ? dupTexts(second) : nullptr;
    // The references form an array of row pointers, each to its own block of consCols records, not
    // one flat block.
    if (rows > 0 && consCols > 0) {
        table->consRefs = zeroed<Limit_RL_ConsRef*>(rows);
        for (int r = 0; r < rows; ++r) {
            table->consRefs[r] = zeroed<Limit_RL_ConsRef>(consCols);
            for (int c = 0; c < consCols; ++c) {
                // The number of names varies by cell, so a two by two table has 0, 1, 1 and 2
                // names. The tag joins row and column: row 1, column 0 gives "10".
                fillRef(&table->consRefs[r][c], (r + c) % 3, std::to_string(r) + std::to_string(c));
            }
        }
    }
    if (rows > 0 && rsrcCols > 0) {
        table->rsrcValues = zeroed<float*>(rows);
        for (int r = 0; r < rows; ++r) {
            table->rsrcValues[r] = zeroed<float>(rsrcCols);
            for (int c = 0; c < rsrcCols; ++c) {
                // The factor ten keeps cells of different rows apart while there are at most ten
                // columns. Row 1, column 2 gives 0.5 * 12 = 6.0, and halves of this size are exact
                // in a float.
                table->rsrcValues[r][c] = 0.5f * static_cast<float>(r * 10 + c);
            }
        }
    }
}

// A sender stores its message header for the thread before it encodes: the
// usage's trailing number follows that setting.
int withThreadVersion(XDR* xdrs, void* record, VYRHeader* hdr, Coder code) {
    // The header is shared by everything that runs on this thread, so the old version is kept and
    // put back once the coder returns. Otherwise later records on the thread would be coded with
    // this row's version.
    uint8_t saved = xdrThreadHeader_()->version;
    xdrThreadHeader_()->version = hdr->version;
    int ok = code(xdrs, record, hdr);
    xdrThreadHeader_()->version = saved;
    return ok;
}

namespace {

// Variant 0 has three consumers, and variant 1 has an empty name with no array at all.
void buildConsumerSet(void* record, int variant) {
    auto* set = static_cast<Limit_RL_ConsumerSet*>(record);
    set->name = dupText(variant == 0 ? "set one" : "");
    set->numConsumers = variant == 0 ? 3 : 0;
    set->consumers = variant == 0 ? zeroed<limitConsumer>(3) : nullptr;
    for (int i = 0; i < set->numConsumers; ++i) {
        // The types come out as 1, 2 and -1, so the last consumer carries a negative value through
        // the coder.
        set->consumers[i].type = i == 2 ? -1 : i + 1;
        set->consumers[i].name = dupText(i == 1 ? "" : "c" + std::to_string(i));
    }
}

void buildConsRef(void* record, int variant) {
    fillRef(static_cast<Limit_RL_ConsRef*>(record), variant == 0 ? 3 : 0, "r");
}

// The variant serves as both type and index, so variants 0, 1 and 2 each try another type. This is
// why limitRsrcInfoRow asks for three variants.
void buildRsrcInfo(void* record, int variant) {
    fillResource(static_cast<Limit_RsrcInfo*>(record), variant, variant);
}

void buildResourceSet(void* record, int variant) {
    fillResourceSet(static_cast<Limit_RL_ResourceSet*>(record), variant == 0 ? 4 : 0);
}

// The trailer is set even when there are no items, as it stands outside the list.
void buildUsage(void* record, int variant) {
    auto* usage = static_cast<Limit_RL_RsrcUsage*>(record);
    fillUsageItems(&usage->numItems, &usage->items, variant == 0 ? 2 : 0);
    usage->trailer = variant == 0 ? 77 : -1;
}

void buildUsageGB(void* record, int variant) {
    auto* usage = static_cast<Limit_RL_RsrcUsage_GB*>(record);
    fillUsageItems(&usage->numItems, &usage->items, variant == 0 ? 3 : 0);
}

// Variant 0 has one consumer column and three resource columns, and variant 1 has no resource
// columns. Variant 2 matches neither branch and leaves the record untouched, which gives the empty
// table.
void buildTable(void* record, int variant) {
    auto* table = static_cast<Limit_RL_Table*>(record);
    if (variant == 0) {
        buildLimitTable(table, 2, 1, 3);
    } else if (variant == 1) {
        buildLimitTable(table, 3, 2, 0);
    }
}

// Both info types have the members used here, so one template fills them. It leaves the usage
// trailer alone, and buildInfo sets that afterwards.
template <typename Info>
void fillInfo(Info* info, int variant) {
    info->number = variant == 0 ? 5 : 0;
    if (variant == 0) {
        buildLimitTable(&info->table, 2, 2, 2);
        fillUsageItems(&info->usage.numItems, &info->usage.items, 1);
        buildGroupReply(&info->groups1, 2);
    }
    // The nested cluster record is filled in every variant, by borrowing the build function of its
    // own row.
    vyInfoRow().build(&info->clusterInfo, 0);
}

void buildInfo(void* record, int variant) {
    auto* info = static_cast<Limit_RL_Info*>(record);
    fillInfo(info, variant);
    info->usage.trailer = 9;
}

void buildInfoGB(void* record, int variant) {
    fillInfo(static_cast<Limit_RL_Info_GB*>(record), variant);
}

// The two infos are built as variants 0 and 1, so a single list holds a full info and a sparse
// one.
void buildInfoList(void* record, int variant) {
    auto* list = static_cast<Limit_RL_InfoList*>(record);
    list->number = variant == 0 ? 2 : 0;
    if (variant == 0) {
        list->names = dupTexts({"cluster1", "cluster two"});
        list->infos = zeroed<Limit_RL_Info_GB*>(2);
        for (int i = 0; i < 2; ++i) {
            // The list stores pointers, so each info needs its own allocation.
            list->infos[i] = zeroed<Limit_RL_Info_GB>(1);
            fillInfo(list->infos[i], i);
        }
    }
}

// Only the coder call runs under the changed thread version. The GB usage has no trailer set and
// uses coderOf directly.
int usageCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    return withThreadVersion(xdrs, record, hdr,
                             coderOf<Limit_RL_RsrcUsage, xdr_Limit_RL_RsrcUsage>);
}

int infoCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    return withThreadVersion(xdrs, record, hdr, coderOf<Limit_RL_Info, xdr_Limit_RL_Info>);
}

}  // namespace

// The row is made on the first call and lives until the program ends, so callers may keep the
// reference. The 2 is the number of variants that the build function offers, and it must change
// along with it.
const Row& limitConsumerSetRow() {
    static const Row row{"xdr_Limit_RL_ConsumerSet",
                         sizeof(Limit_RL_ConsumerSet),
                         coderOf<Limit_RL_ConsumerSet, xdr_Limit_RL_ConsumerSet>,
                         buildConsumerSet,
                         2,
                         estimateOf<Limit_RL_ConsumerSet, xdrsize_Limit_RL_ConsumerSet>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& limitConsRefRow() {
    static const Row row{"xdr_Limit_RL_ConsRef",
                         sizeof(Limit_RL_ConsRef),
                         coderOf<Limit_RL_ConsRef, xdr_Limit_RL_ConsRef>,
                         buildConsRef,
                         2,
                         estimateOf<Limit_RL_ConsRef, xdrsize_Limit_RL_ConsRef>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& limitRsrcInfoRow() {
    static const Row row{"xdr_Limit_RsrcInfo",
                         sizeof(Limit_RsrcInfo),
                         headerlessCoderOf<Limit_RsrcInfo, xdr_Limit_RsrcInfo>,
                         buildRsrcInfo,
                         3,
                         estimateOf<Limit_RsrcInfo, xdrsize_Core_RsrcInfo>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& limitResourceSetRow() {
    static const Row row{"xdr_Limit_RL_ResourceSet",
                         sizeof(Limit_RL_ResourceSet),
                         coderOf<Limit_RL_ResourceSet, xdr_Limit_RL_ResourceSet>,
                         buildResourceSet,
                         2,
                         estimateOf<Limit_RL_ResourceSet, xdrsize_Limit_RL_ResourceSet>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// Both listed versions go through usageCoder, which copies the version from the header to the
// thread.
const Row& limitRsrcUsageRow() {
    static const Row row{"xdr_Limit_RL_RsrcUsage",
                         sizeof(Limit_RL_RsrcUsage),
                         usageCoder,
                         buildUsage,
                         2,
                         estimateOf<Limit_RL_RsrcUsage, xdrsize_Limit_RL_RsrcUsage>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {23, 24}};
    return row;
}

const Row& limitRsrcUsageGBRow() {
    static const Row row{"xdr_Limit_RL_RsrcUsage_GB",
                         sizeof(Limit_RL_RsrcUsage_GB),
                         coderOf<Limit_RL_RsrcUsage_GB, xdr_Limit_RL_RsrcUsage_GB>,
                         buildUsageGB,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// Three variants are needed here to reach the empty table of buildTable.
const Row& limitTableRow() {
    static const Row row{"xdr_Limit_RL_Table",
                         sizeof(Limit_RL_Table),
                         coderOf<Limit_RL_Table, xdr_Limit_RL_Table>,
                         buildTable,
                         3,
                         estimateOf<Limit_RL_Table, xdrsize_Limit_RL_Table>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// The versions combine those of the GB info row, 14 and 15, with those of the usage row, 23 and
// 24, as this record contains a usage with a trailer.
const Row& limitInfoRow() {
    static const Row row{"xdr_Limit_RL_Info",
                         sizeof(Limit_RL_Info),
                         infoCoder,
                         buildInfo,
                         2,
                         estimateOf<Limit_RL_Info, xdrsize_Limit_RL_Info>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {14, 15, 23, 24}};
    return row;
}

const Row& limitInfoGBRow() {
    static const Row row{"xdr_Limit_RL_Info_GB",
                         sizeof(Limit_RL_Info_GB),
                         coderOf<Limit_RL_Info_GB, xdr_Limit_RL_Info_GB>,
                         buildInfoGB,
                         2,
                         estimateOf<Limit_RL_Info_GB, xdrsize_Limit_RL_Info_GB>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {14, 15}};
    return row;
}

// The entries are GB infos, so the list uses the same versions as limitInfoGBRow.
const Row& limitInfoListRow() {
    static const Row row{"xdr_Limit_RL_InfoList",
                         sizeof(Limit_RL_InfoList),
                         coderOf<Limit_RL_InfoList, xdr_Limit_RL_InfoList>,
                         buildInfoList,
                         2,
                         estimateOf<Limit_RL_InfoList, xdrsize_Limit_RL_InfoList>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {14, 15}};
    return row;
}

}  // namespace wktest::xdr
