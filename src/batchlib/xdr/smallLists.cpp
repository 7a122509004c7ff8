#include "batchlib/xdr/smallLists.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyErrno.h"

namespace {

// Smallest framed forms: a leaf's frame, empty text and int; a branch's
// frame, empty name and count.
enum { LEAF_BYTES = 12, BRANCH_BYTES = 12 };
// The batch error number of a failed allocation.
enum { NO_MEMORY = 55 };

int leafElement(XDR* xdrs, void* leaf, VYRHeader* hdr) {
    return xdr_nameValue(xdrs, static_cast<nameValue*>(leaf), hdr);
}

int branchElement(XDR* xdrs, void* branch, VYRHeader* hdr) {
    return xdr_nameTreeBranch(xdrs, static_cast<nameTreeBranch*>(branch), hdr);
}

void releaseLeaf(void* leaf) {
    free(static_cast<nameValue*>(leaf)->text);
    static_cast<nameValue*>(leaf)->text = nullptr;
}

void releaseBranch(void* record) {
    auto* branch = static_cast<nameTreeBranch*>(record);
    free(branch->name);
    branch->name = nullptr;
    freeFramedListOf_(&branch->numLeaves, &branch->leaves, leafElement, releaseLeaf);
}

void releaseTree(void* record) {
    auto* tree = static_cast<nameTree*>(record);
    releaseFields_(&tree->text1, &tree->text2);
    freeFramedListOf_(&tree->numBranches, &tree->branches, branchElement, releaseBranch);
}

// The end of a tree part's coder: a failed decode keeps nothing of the part.
int wholeOrReleased(XDR* xdrs, bool ok, void* part, vyReleaseFunc_ release) {
    if (!ok && xdrs->x_op == XDR_DECODE) {
        release(part);
    }
    return ok ? 1 : 0;
}

// The frame of a flat record's coder around its fields: free mode releases
// the record, a decode starts from a zeroed one and keeps nothing when it
// fails.
template <typename Rec, typename Release, typename Fields>
int codeFlatRecord(XDR* xdrs, Rec* rec, Release release, Fields fields) {
    if (xdrs->x_op == XDR_FREE) {
        release();
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(rec, 0, sizeof *rec);
    }
    bool ok = fields(decode);
    if (!ok && decode) {
        release();
    }
    return ok ? 1 : 0;
}

// Names whose array belongs to the owner in free mode: a failed decode
// releases them and the array and leaves the count 0.
bool codeNames(XDR* xdrs, int* count, char*** names) {
    if (xdr_ownedTexts_(xdrs, names, *count)) {
        return true;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *count = 0;
    }
    return false;
}

unsigned int sizesOf(char* const* names, int count) {
    unsigned int size = 0;
    for (int i = 0; names != nullptr && i < count; ++i) {
        size += static_cast<unsigned int>(xdrsize_string(names[i]));
    }
    return size;
}

unsigned int sizeOf(const char* text) {
    return static_cast<unsigned int>(xdrsize_string(text));
}

// Runs an array's decode step; when it failed for want of memory (the
// block layer's error 23), the batch error number says so.
template <typename Step>
bool notingMemory(Step step) {
    int saved = vyerrno;
    vyerrno = 0;
    bool ok = step();
    if (!ok && vyerrno == 23) {
        vyqerrno = NO_MEMORY;
    } else if (vyerrno == 0) {
        vyerrno = saved;
    }
    return ok;
}

bool codeJobIds(XDR* xdrs, int64_t** jobIds, int count) {
    return notingMemory([&] { return xdr_jobIdArray_(xdrs, jobIds, count) == 1; });
}

}  // namespace

int xdr_stringPair(XDR* xdrs, struct stringPair* pair) {
    if (xdrs->x_op == XDR_DECODE) {
        pair->text1 = nullptr;
        pair->text2 = nullptr;
    }
    if (xdr_var_string(xdrs, &pair->text1) && xdr_var_string(xdrs, &pair->text2)) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        free(pair->text1);
        pair->text1 = nullptr;
    }
    return 0;
}

int xdr_nameList(XDR* xdrs, struct countedNameList* list) {
    if (xdrs->x_op == XDR_DECODE) {
        list->count = 0;
        list->names = nullptr;
    }
    if (xdrs->x_op != XDR_FREE && !xdr_int(xdrs, &list->count)) {
        return 0;
    }
    return codeNames(xdrs, &list->count, &list->names) ? 1 : 0;
}

unsigned int xdrsize_nameList(const struct countedNameList* list) {
    return list != nullptr ? 20 + sizesOf(list->names, list->count) : 0;
}

void freeNameList_(struct countedNameList* list) {
    if (list != nullptr) {
        freeTextArray_(&list->names, list->count);
        list->count = 0;
    }
}

int xdr_nameListText(XDR* xdrs, struct nameListText* list) {
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts_(list->names, list->count);
        return xdr_VAR_stringA(xdrs, &list->text);
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(list, 0, sizeof *list);
    }
    if (xdr_int(xdrs, &list->count) && codeNames(xdrs, &list->count, &list->names) &&
        xdr_VAR_stringA(xdrs, &list->text)) {
        return 1;
    }
    if (decode) {
        freeNameListText_(list);
    }
    return 0;
}

unsigned int xdrsize_nameListText(const struct nameListText* list) {
    return list != nullptr ? 28 + sizesOf(list->names, list->count) + sizeOf(list->text) : 0;
}

void freeNameListText_(struct nameListText* list) {
    if (list != nullptr) {
        freeTextArray_(&list->names, list->count);
        list->count = 0;
        free(list->text);
        list->text = nullptr;
    }
}

int xdr_flaggedNameList(XDR* xdrs, struct flaggedNameList* list) {
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts_(list->names, list->count);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        list->count = 0;
        list->names = nullptr;
    }
    if (!xdr_int(xdrs, &list->options)) {
        return 0;
    }
    if ((list->options & FLAGGED_NAMES) == 0) {
        return 1;
    }
    return xdr_int(xdrs, &list->count) && codeNames(xdrs, &list->count, &list->names) ? 1 : 0;
}

unsigned int xdrsize_flaggedNameList(const struct flaggedNameList* list) {
    if (list == nullptr) {
        return 0;
    }
    return 20 + ((list->options & FLAGGED_NAMES) != 0 ? sizesOf(list->names, list->count) : 0);
}

void freeFlaggedNameList_(struct flaggedNameList* list) {
    if (list != nullptr) {
        freeTextArray_(&list->names, list->count);
        list->count = 0;
    }
}

int xdr_nameValue(XDR* xdrs, struct nameValue* leaf, struct VYRHeader*) {
    bool ok = xdr_var_string(xdrs, &leaf->text) && xdr_int(xdrs, &leaf->integer);
    return wholeOrReleased(xdrs, ok, leaf, releaseLeaf);
}

int xdr_nameTreeBranch(XDR* xdrs, struct nameTreeBranch* branch, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        branch->name = nullptr;
    }
    bool ok = xdr_var_string(xdrs, &branch->name) &&
              xdr_framedListOf_(xdrs, &branch->numLeaves, &branch->leaves, LEAF_BYTES, hdr,
                                leafElement, releaseLeaf, 0);
    return wholeOrReleased(xdrs, ok, branch, releaseBranch);
}

int xdr_nameTree(XDR* xdrs, struct nameTree* tree, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        memset(tree, 0, sizeof *tree);
    }
    bool ok = xdr_var_string(xdrs, &tree->text1) && xdr_var_string(xdrs, &tree->text2) &&
              xdr_framedListOf_(xdrs, &tree->numBranches, &tree->branches, BRANCH_BYTES, hdr,
                                branchElement, releaseBranch, 0);
    return wholeOrReleased(xdrs, ok, tree, releaseTree);
}

int xdr_optionalNameTree(XDR* xdrs, struct optionalNameTree* rec, struct VYRHeader* hdr) {
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        rec->marker = 0;
        rec->tree = nullptr;
    }
    if (xdrs->x_op == XDR_ENCODE && (rec->marker == NAME_TREE_FOLLOWS) != (rec->tree != nullptr)) {
        return 0;
    }
    if (xdrs->x_op != XDR_FREE && !xdr_int(xdrs, &rec->marker)) {
        return 0;
    }
    if (decode && rec->marker == NAME_TREE_FOLLOWS &&
        (rec->tree = static_cast<nameTree*>(calloc(1, sizeof(nameTree)))) == nullptr) {
        return 0;
    }
    if (rec->tree == nullptr || xdr_nameTree(xdrs, rec->tree, hdr)) {
        return 1;
    }
    if (decode) {
        freeOptionalNameTree_(rec);
    }
    return 0;
}

unsigned int xdrsize_optionalNameTree(const struct optionalNameTree* rec) {
    if (rec == nullptr) {
        return 0;
    }
    const nameTree* tree = rec->tree;
    if (tree == nullptr) {
        return 24;
    }
    unsigned int size = 60 + sizeOf(tree->text1) + sizeOf(tree->text2);
    for (int b = 0; tree->branches != nullptr && b < tree->numBranches; ++b) {
        const nameTreeBranch& branch = tree->branches[b];
        size += 28 + sizeOf(branch.name);
        for (int l = 0; branch.leaves != nullptr && l < branch.numLeaves; ++l) {
            size += 16 + sizeOf(branch.leaves[l].text);
        }
    }
    return size;
}

void freeOptionalNameTree_(struct optionalNameTree* rec) {
    if (rec != nullptr && rec->tree != nullptr) {
        releaseTree(rec->tree);
        free(rec->tree);
        rec->tree = nullptr;
    }
}

int xdr_numberTextNumber(XDR* xdrs, struct numberTextNumber* rec) {
    if (xdr_int(xdrs, &rec->integer1) && xdr_var_string(xdrs, &rec->text) &&
        xdr_int(xdrs, &rec->integer2)) {
        return 1;
    }
    return 0;
}

int xdr_jobIdListText(XDR* xdrs, struct jobIdListText* rec) {
    auto release = [rec] {
        rec->options = 0;
        free(rec->jobIds);
        rec->jobIds = nullptr;
        rec->numJobs = 0;
        freeTextRowOf_(rec->texts);
    };
    return codeFlatRecord(xdrs, rec, release, [&](bool) {
        return xdr_int(xdrs, &rec->options) && xdr_int(xdrs, &rec->numJobs) &&
               xdr_int(xdrs, &rec->integer) && codeJobIds(xdrs, &rec->jobIds, rec->numJobs) &&
               xdr_textRowOf_(xdrs, rec->texts);
    });
}

unsigned int xdrsize_jobIdListText(const struct jobIdListText* rec) {
    if (rec == nullptr) {
        return 0;
    }
    unsigned int size = 60 + 8 * static_cast<unsigned int>(rec->numJobs > 0 ? rec->numJobs : 0);
    for (const char* text : rec->texts) {
        size += sizeOf(text);
    }
    return size;
}

int xdr_jobIdIntList(XDR* xdrs, struct jobIdIntList* rec) {
    auto release = [rec] {
        rec->options = 0;
        releaseFields_(&rec->jobIds, &rec->integers);
        rec->numJobs = 0;
    };
    return codeFlatRecord(xdrs, rec, release, [&](bool decode) {
        bool ok = xdr_int(xdrs, &rec->options) && xdr_int(xdrs, &rec->numJobs) &&
                  codeJobIds(xdrs, &rec->jobIds, rec->numJobs);
        if (ok && decode && rec->numJobs > 0 &&
            (rec->integers = static_cast<int*>(
                 calloc(static_cast<size_t>(rec->numJobs), sizeof(int)))) == nullptr) {
            vyqerrno = NO_MEMORY;
            ok = false;
        }
        if (ok && !decode && rec->numJobs > 0 && rec->integers == nullptr) {
            ok = false;
        }
        for (int i = 0; ok && i < rec->numJobs; ++i) {
            ok = xdr_int(xdrs, &rec->integers[i]) == 1;
        }
        return ok;
    });
}

unsigned int xdrsize_jobIdIntList(const struct jobIdIntList* rec) {
    if (rec == nullptr) {
        return 0;
    }
    return 28 + 12 * static_cast<unsigned int>(rec->numJobs > 0 ? rec->numJobs : 0);
}

int xdr_intList(XDR* xdrs, struct intList* list) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        list->values = nullptr;
    }
    if (!xdr_int(xdrs, &list->count)) {
        return 0;
    }
    if (!xdr_intValues_(xdrs, &list->values, list->count)) {
        if (xdrs->x_op == XDR_DECODE) {
            list->count = 0;
        }
        return 0;
    }
    return 1;
}

unsigned int xdrsize_intList(const struct intList* list) {
    return list != nullptr ? 4 + 8 * static_cast<unsigned int>(list->count > 0 ? list->count : 0)
                           : 0;
}

void freeIntList_(struct intList* list) {
    if (list != nullptr) {
        free(list->values);
        list->values = nullptr;
        list->count = 0;
    }
}

int xdr_textNameList(XDR* xdrs, struct textNameList* rec) {
    auto release = [rec] {
        rec->options = 0;
        freeTextArray_(&rec->names, rec->count);
        rec->count = 0;
        free(rec->text);
        rec->text = nullptr;
    };
    return codeFlatRecord(xdrs, rec, release, [&](bool) {
        return xdr_int(xdrs, &rec->options) && xdr_int(xdrs, &rec->count) &&
               xdr_var_string(xdrs, &rec->text) &&
               notingMemory([&] { return xdr_textArray_(xdrs, &rec->names, rec->count) == 1; });
    });
}

unsigned int xdrsize_textNameList(const struct textNameList* rec) {
    if (rec == nullptr) {
        return 0;
    }
    return 28 + sizeOf(rec->text) + sizesOf(rec->names, rec->count);
}
