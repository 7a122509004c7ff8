// Rows of the three-level name lists and the small records whose names
// decode into the coders' own buffers.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/calendarInfo.h"
#include "batchlib/xdr/nameGroups.h"
#include "batchlib/xdr/textNameRecords.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// Variant 0: two groups, the first with a member of two names and one of
// none, the second empty; variant 1: no group, names at their bound.
void buildNameGroupList(void* record, int variant) {
    auto* list = static_cast<nameGroupList*>(record);
    list->integer = variant == 0 ? 7 : -1;
    list->numGroups = variant == 0 ? 2 : 1;
    list->groups = static_cast<nameGroup*>(calloc(2, sizeof(nameGroup)));
    nameGroup& first = list->groups[0];
    first.name = dupText(variant == 0 ? "hosts" : "");
    first.numMembers = variant == 0 ? 2 : 1;
    first.members = static_cast<nameGroupMember*>(calloc(2, sizeof(nameGroupMember)));
    first.members[0].nameA = dupText("a");
    first.members[0].nameB = dupText(variant == 0 ? "b" : "");
    first.members[0].numNames = 2;
    first.members[0].names =
        dupTexts({variant == 0 ? "h1" : letters(NAME_GROUP_NAME_MAX), variant == 0 ? "h2" : ""});
    if (variant == 0) {
        first.members[1].nameA = dupText("c");
        first.members[1].nameB = dupText("d");
        list->groups[1].name = dupText("empty");
    }
}

void buildNumberHostText(void* record, int variant) {
    auto* rec = static_cast<numberHostText*>(record);
    rec->number = variant == 0 ? 12 : -1;
    rec->hostName = dupText(variant == 0 ? "hostA" : letters(NUMBER_HOST_NAME_MAX));
    rec->text = dupText(variant == 0 ? "text" : "");
}

// The host name is the builder's; a decoded one is the coder's.
void releaseBuiltNumberHostText(void* record) {
    auto* rec = static_cast<numberHostText*>(record);
    free(rec->hostName);
    rec->hostName = nullptr;
    free(rec->text);
    rec->text = nullptr;
}

void buildBoundedTextPair(void* record, int variant) {
    auto* rec = static_cast<boundedTextPair*>(record);
    rec->text1 = dupText(variant == 0 ? "first" : letters(BOUNDED_TEXT_MAX));
    rec->text2 = dupText(variant == 0 ? "second" : "");
}

void buildNumbersThreeNames(void* record, int variant) {
    auto* rec = static_cast<numbersThreeNames*>(record);
    rec->integerA = variant == 0 ? 1 : -2147483647 - 1;
    rec->integerB = variant == 0 ? 2 : 0;
    rec->integerC = variant == 0 ? 3 : 2147483647;
    rec->integerD = variant == 0 ? 4 : -1;
    rec->nameP = dupText(variant == 0 ? "p" : letters(NTN_NAME));
    rec->nameQ = dupText(variant == 0 ? "q" : letters(NTN_SHORT));
    rec->nameR = dupText(variant == 0 ? "r" : "");
}

void releaseBuiltThreeNames(void* record) {
    auto* rec = static_cast<numbersThreeNames*>(record);
    for (char** name : {&rec->nameP, &rec->nameQ, &rec->nameR}) {
        free(*name);
        *name = nullptr;
    }
}

void keepDecoded(void*) {}

}  // namespace

const Row& nameGroupListRow() {
    static const Row r{"xdr_nameGroupList",
                       sizeof(nameGroupList),
                       coderOf<nameGroupList, xdr_nameGroupList>,
                       buildNameGroupList,
                       2,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       {}};
    return r;
}

const Row& numberHostTextRow() {
    static const Row r{"xdr_numberHostText",
                       sizeof(numberHostText),
                       coderOf<numberHostText, xdr_numberHostText>,
                       buildNumberHostText,
                       2,
                       nullptr,
                       nullptr,
                       nullptr,
                       releaseBuiltNumberHostText,
                       {12, 13}};
    return r;
}

const Row& boundedTextPairRow() {
    static const Row r{"xdr_boundedTextPair",
                       sizeof(boundedTextPair),
                       coderOf<boundedTextPair, xdr_boundedTextPair>,
                       buildBoundedTextPair,
                       2,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       {7, 8}};
    return r;
}

const Row& numbersThreeNamesRow() {
    static const Row r{"xdr_numbersThreeNames",
                       sizeof(numbersThreeNames),
                       headerlessCoderOf<numbersThreeNames, xdr_numbersThreeNames>,
                       buildNumbersThreeNames,
                       2,
                       nullptr,
                       nullptr,
                       keepDecoded,
                       releaseBuiltThreeNames,
                       {}};
    return r;
}

}  // namespace wktest::xdr
