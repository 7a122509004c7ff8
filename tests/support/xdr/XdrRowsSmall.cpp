// Rows of the small list and text records and of the tag records.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/smallLists.h"
#include "batchlib/xdr/tagInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

void buildStringPair(void* record, int variant) {
    auto* pair = static_cast<stringPair*>(record);
    pair->text1 = dupText(variant == 0 ? "left" : "");
    pair->text2 = dupText(variant == 0 ? "right side" : letters(300));
}

void buildNameList(void* record, int variant) {
    auto* list = static_cast<countedNameList*>(record);
    list->count = variant == 0 ? 3 : 0;
    list->names = variant == 0 ? dupTexts({"one", "", "three"}) : nullptr;
}

void buildNameListText(void* record, int variant) {
    auto* list = static_cast<nameListText*>(record);
    list->count = variant == 0 ? 2 : 0;
    list->names = variant == 0 ? dupTexts({"alpha", "beta"}) : nullptr;
    list->text = variant == 0 ? dupText("text") : nullptr;
}

void buildFlaggedNameList(void* record, int variant) {
    auto* list = static_cast<flaggedNameList*>(record);
    list->options = variant == 0 ? 3 : 1;
    list->count = 2;
    list->names = dupTexts({"first", "second"});
}

void buildOptionalNameTree(void* record, int variant) {
    auto* rec = static_cast<optionalNameTree*>(record);
    if (variant != 0) {
        return;
    }
    rec->marker = NAME_TREE_FOLLOWS;
    rec->tree = zeroed<nameTree>(1);
    rec->tree->text1 = dupText("root");
    rec->tree->text2 = dupText("");
    rec->tree->numBranches = 2;
    rec->tree->branches = zeroed<nameTreeBranch>(2);
    for (int b = 0; b < 2; ++b) {
        nameTreeBranch& branch = rec->tree->branches[b];
        branch.name = dupText("branch" + std::to_string(b));
        branch.numLeaves = b == 0 ? 2 : 0;
        branch.leaves = b == 0 ? zeroed<nameValue>(2) : nullptr;
        for (int l = 0; l < branch.numLeaves; ++l) {
            branch.leaves[l].text = dupText("leaf" + std::to_string(l));
            branch.leaves[l].integer = l - 1;
        }
    }
}

void buildNumberTextNumber(void* record, int variant) {
    auto* rec = static_cast<numberTextNumber*>(record);
    rec->integer1 = variant == 0 ? 1 : -1;
    rec->text = dupText(variant == 0 ? "middle" : "");
    rec->integer2 = 2;
}

void buildJobIdListText(void* record, int variant) {
    auto* rec = static_cast<jobIdListText*>(record);
    rec->options = 0x11;
    rec->integer = variant == 0 ? 8 : 0;
    rec->numJobs = variant == 0 ? 2 : 0;
    if (variant == 0) {
        rec->jobIds = zeroed<int64_t>(2);
        rec->jobIds[0] = int64_t{2} << 32 | 55;
        rec->jobIds[1] = 56;
    }
    for (int i = 0; i < 4; ++i) {
        rec->texts[i] = dupText(variant == 0 ? "text" + std::to_string(i) : "");
    }
}

void buildJobIdIntList(void* record, int variant) {
    auto* rec = static_cast<jobIdIntList*>(record);
    rec->options = 4;
    rec->numJobs = variant == 0 ? 2 : 0;
    if (variant == 0) {
        rec->jobIds = zeroed<int64_t>(2);
        rec->jobIds[0] = int64_t{1} << 32 | 10;
        rec->jobIds[1] = int64_t{2} << 32 | 20;
        rec->integers = zeroed<int>(2);
        rec->integers[0] = 100;
        rec->integers[1] = 200;
    }
}

void buildIntList(void* record, int variant) {
    auto* list = static_cast<intList*>(record);
    list->count = variant == 0 ? 3 : 0;
    if (variant == 0) {
        list->values = zeroed<int>(3);
        list->values[0] = -1;
        list->values[2] = 2147483647;
    }
}

void buildTextNameList(void* record, int variant) {
    auto* rec = static_cast<textNameList*>(record);
    rec->options = 9;
    rec->count = variant == 0 ? 2 : 0;
    rec->text = dupText(variant == 0 ? "head" : "");
    rec->names = variant == 0 ? dupTexts({"x", "yy"}) : nullptr;
}

void buildTagInfoReply(void* record, int variant) {
    auto* reply = static_cast<tagInfoReply*>(record);
    if (variant != 0) {
        return;
    }
    reply->count = 2;
    reply->entries = zeroed<tagInfo>(2);
    for (int i = 0; i < 2; ++i) {
        tagInfo& tag = reply->entries[i];
        for (int t = 0; t < 4; ++t) {
            tag.texts[t] = dupText(t == i ? "" : "tag" + std::to_string(t));
        }
        tag.integer = 6;
        tag.numValues = i == 0 ? 2 : 0;
        if (tag.numValues > 0) {
            tag.a = zeroed<int>(2);
            tag.b = zeroed<double>(2);
            tag.c = zeroed<double>(2);
            tag.d = zeroed<int>(2);
            tag.e = zeroed<double>(2);
            for (int v = 0; v < 2; ++v) {
                tag.a[v] = v + 1;
                tag.b[v] = 0.5 + v;
                tag.c[v] = -2.25 * v;
                tag.d[v] = 10 * v;
                tag.e[v] = 1e100;
            }
        }
    }
}

void buildTwoNameLists(void* record, int variant) {
    auto* rec = static_cast<twoNameLists*>(record);
    if (variant != 0) {
        return;
    }
    rec->numNames = 1;
    rec->names = dupTexts({"name"});
    rec->numPairs = 2;
    rec->pairNames = dupTexts({"p0", "p1"});
    rec->pairInts = zeroed<int>(2);
    rec->pairInts[0] = 5;
    rec->pairInts[1] = -5;
}

template <typename T, void (*Free)(T*)>
Row ownedRow(const char* name, Coder code, void (*build)(void*, int),
             unsigned (*estimate)(const void*)) {
    return Row{name, sizeof(T), code, build, 2, estimate, nullptr, releaseOf<T, Free>, nullptr, {}};
}

Row plainRow(const char* name, size_t size, Coder code, void (*build)(void*, int),
             unsigned (*estimate)(const void*)) {
    return Row{name, size, code, build, 2, estimate, nullptr, nullptr, nullptr, {}};
}

void freeStringPair(stringPair* pair) {
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    (void)xdr_stringPair(&freeing, pair);
}

void freeNumberTextNumber(numberTextNumber* rec) {
    free(rec->text);
    rec->text = nullptr;
}

}  // namespace

const Row& stringPairRow() {
    static const Row row = ownedRow<stringPair, freeStringPair>(
        "xdr_stringPair", headerlessCoderOf<stringPair, xdr_stringPair>, buildStringPair, nullptr);
    return row;
}

const Row& nameListRow() {
    static const Row row = ownedRow<countedNameList, freeNameList_>(
        "xdr_nameList", headerlessCoderOf<countedNameList, xdr_nameList>, buildNameList,
        estimateOf<countedNameList, xdrsize_nameList>);
    return row;
}

const Row& nameListTextRow() {
    static const Row row = ownedRow<nameListText, freeNameListText_>(
        "xdr_nameListText", headerlessCoderOf<nameListText, xdr_nameListText>, buildNameListText,
        estimateOf<nameListText, xdrsize_nameListText>);
    return row;
}

const Row& flaggedNameListRow() {
    static const Row row = ownedRow<flaggedNameList, freeFlaggedNameList_>(
        "xdr_flaggedNameList", headerlessCoderOf<flaggedNameList, xdr_flaggedNameList>,
        buildFlaggedNameList, estimateOf<flaggedNameList, xdrsize_flaggedNameList>);
    return row;
}

const Row& optionalNameTreeRow() {
    static const Row row = ownedRow<optionalNameTree, freeOptionalNameTree_>(
        "xdr_optionalNameTree", coderOf<optionalNameTree, xdr_optionalNameTree>,
        buildOptionalNameTree, estimateOf<optionalNameTree, xdrsize_optionalNameTree>);
    return row;
}

const Row& numberTextNumberRow() {
    static const Row row = ownedRow<numberTextNumber, freeNumberTextNumber>(
        "xdr_numberTextNumber", headerlessCoderOf<numberTextNumber, xdr_numberTextNumber>,
        buildNumberTextNumber, nullptr);
    return row;
}

const Row& jobIdListTextRow() {
    static const Row row =
        plainRow("xdr_jobIdListText", sizeof(jobIdListText),
                 headerlessCoderOf<jobIdListText, xdr_jobIdListText>, buildJobIdListText,
                 estimateOf<jobIdListText, xdrsize_jobIdListText>);
    return row;
}

const Row& jobIdIntListRow() {
    static const Row row = plainRow(
        "xdr_jobIdIntList", sizeof(jobIdIntList), headerlessCoderOf<jobIdIntList, xdr_jobIdIntList>,
        buildJobIdIntList, estimateOf<jobIdIntList, xdrsize_jobIdIntList>);
    return row;
}

const Row& intListRow() {
    static const Row row =
        ownedRow<intList, freeIntList_>("xdr_intList", headerlessCoderOf<intList, xdr_intList>,
                                        buildIntList, estimateOf<intList, xdrsize_intList>);
    return row;
}

const Row& textNameListRow() {
    static const Row row = plainRow(
        "xdr_textNameList", sizeof(textNameList), headerlessCoderOf<textNameList, xdr_textNameList>,
        buildTextNameList, estimateOf<textNameList, xdrsize_textNameList>);
    return row;
}

const Row& tagInfoReplyRow() {
    static const Row row =
        plainRow("xdr_tagInfoReply", sizeof(tagInfoReply), coderOf<tagInfoReply, xdr_tagInfoReply>,
                 buildTagInfoReply, estimateOf<tagInfoReply, xdrsize_tagInfoReply>);
    return row;
}

const Row& twoNameListsRow() {
    static const Row row = plainRow(
        "xdr_twoNameLists", sizeof(twoNameLists), headerlessCoderOf<twoNameLists, xdr_twoNameLists>,
        buildTwoNameLists, estimateOf<twoNameLists, xdrsize_twoNameLists>);
    return row;
}

}  // namespace wktest::xdr
