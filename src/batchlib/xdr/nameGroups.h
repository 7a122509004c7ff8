#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// A three-level list of names the master fills: groups of members, each
// member with two names and a list of names of at most 64 characters. Each
// level starts empty on decode; when an element fails, the count tells the
// elements coded before it (the failed one released), so that the free
// pass, which releases every level's texts and arrays, visits only those.

enum { NAME_GROUP_NAME_MAX = 64 };

// Wire: name A, name B, the count, the names (bound 64 each).
typedef struct nameGroupMember {
    char* nameA;
    char* nameB;
    int numNames;
    char** names;
} nameGroupMember;
int xdr_nameGroupMember(XDR* xdrs, struct nameGroupMember* member);

// Wire: the name, the member count, the framed members.
typedef struct nameGroup {
    char* name;
    int numMembers;
    struct nameGroupMember* members;
} nameGroup;
int xdr_nameGroup(XDR* xdrs, struct nameGroup* group, struct VYRHeader* hdr);

// Wire: the group count, the integer, the framed groups.
typedef struct nameGroupList {
    int numGroups;
    struct nameGroup* groups;
    int integer;
} nameGroupList;
int xdr_nameGroupList(XDR* xdrs, struct nameGroupList* list, struct VYRHeader* hdr);
