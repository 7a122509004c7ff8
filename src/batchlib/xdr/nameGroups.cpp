#include "batchlib/xdr/nameGroups.h"

#include <stdlib.h>

namespace {

int codeMember(XDR* xdrs, void* member, VYRHeader*) {
    return xdr_nameGroupMember(xdrs, static_cast<nameGroupMember*>(member));
}

int codeGroup(XDR* xdrs, void* group, VYRHeader* hdr) {
    return xdr_nameGroup(xdrs, static_cast<nameGroup*>(group), hdr);
}

void releaseText(char** text) {
    free(*text);
    *text = nullptr;
}

// The counted elements of one level, each framed. Decode allocates the
// array once the count fits in what the stream has left; an element that
// fails is released, and the count keeps only those coded before it. Free
// releases the elements, then the array (count 0).
template <typename T>
int codeLevel(XDR* xdrs, T** elements, int* count, size_t minBytes, VYRHeader* hdr,
              vyXdrFunc_ coder) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; *elements != nullptr && i < *count; ++i) {
            xdrFreeByFunc(coder, &(*elements)[i], hdr);
        }
        free(*elements);
        *elements = nullptr;
        *count = 0;
        return 1;
    }
    if (*count < 0) {
        *count = 0;
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE && *count > 0) {
        int fits = 0;
        *elements = static_cast<T*>(xdrCallocArray_(xdrs, *count, sizeof(T), minBytes, &fits));
        if (*elements == nullptr) {
            // No memory (vyerrno 23), or more than the stream can hold.
            *count = 0;
            return 0;
        }
    } else if (xdrs->x_op == XDR_ENCODE && *count > 0 && *elements == nullptr) {
        return 0;
    }
    for (int i = 0; i < *count; ++i) {
        if (!xdr_arrayElement(xdrs, &(*elements)[i], hdr, coder, nullptr)) {
            if (xdrs->x_op == XDR_DECODE) {
                xdrFreeByFunc(coder, &(*elements)[i], hdr);
            }
            *count = i;
            return 0;
        }
    }
    return 1;
}

}  // namespace

int xdr_nameGroupMember(XDR* xdrs, struct nameGroupMember* member) {
    if (member == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseText(&member->nameA);
        releaseText(&member->nameB);
        if (member->numNames > 0) {
            freeTextArray_(&member->names, member->names != nullptr ? member->numNames : 0);
        }
        member->names = nullptr;
        member->numNames = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *member = nameGroupMember{};
    }
    if (!xdr_VAR_stringA(xdrs, &member->nameA) || !xdr_VAR_stringA(xdrs, &member->nameB) ||
        !xdr_int(xdrs, &member->numNames)) {
        return 0;
    }
    if (member->numNames < 0) {
        member->numNames = 0;
        return 0;
    }
    if (!xdr_namesArray_(xdrs, &member->names, member->numNames, NAME_GROUP_NAME_MAX)) {
        if (xdrs->x_op == XDR_DECODE) {
            // The names decoded so far and the array are released already.
            member->names = nullptr;
            member->numNames = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_nameGroup(XDR* xdrs, struct nameGroup* group, struct VYRHeader* hdr) {
    if (group == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseText(&group->name);
        return codeLevel(xdrs, &group->members, &group->numMembers, 0, hdr, codeMember);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *group = nameGroup{};
    }
    // A framed member takes its length word, two texts and a count at least.
    return xdr_VAR_stringA(xdrs, &group->name) && xdr_int(xdrs, &group->numMembers) &&
                   codeLevel(xdrs, &group->members, &group->numMembers, 16, hdr, codeMember)
               ? 1
               : 0;
}

int xdr_nameGroupList(XDR* xdrs, struct nameGroupList* list, struct VYRHeader* hdr) {
    if (list == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return codeLevel(xdrs, &list->groups, &list->numGroups, 0, hdr, codeGroup);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *list = nameGroupList{};
    }
    // A framed group takes its length word, a text and a count at least.
    return xdr_int(xdrs, &list->numGroups) && xdr_int(xdrs, &list->integer) &&
                   codeLevel(xdrs, &list->groups, &list->numGroups, 12, hdr, codeGroup)
               ? 1
               : 0;
}
