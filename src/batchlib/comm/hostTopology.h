#pragma once

#include <rpc/xdr.h>
#include <stdarg.h>
#include <stdint.h>

// The hardware topology of a host (the host, NUMA nodes, sockets, caches,
// cores, processing units, GPUs on PCI) as the load daemon reports it: a tree
// of typed nodes with typed attributes, its copies and walks, the indented
// listing of the host commands, a debug dump and its XDR form.

// A growable array of fixed-size elements. The init hook runs on each new
// element (a negative result refuses it), the fini hook on each element when
// the array is released.
typedef int (*xarrayInitHook_)(void* element);
typedef void (*xarrayFiniHook_)(void* element);
typedef struct xarray {
    int count;
    int capacity;
    int step;
    int elemSize;
    void* data;
    xarrayInitHook_ init;
    xarrayFiniHook_ fini;
} xarray;

void xarrayInit_(xarray* array, int step, int elemSize, xarrayInitHook_ init, xarrayFiniHook_ fini);
// Grows by step elements when full (-12 when it cannot), runs the init hook on
// the new element (its negative result is returned and the element is not
// counted), counts it and stores its address in *element.
int xarrayGrow_(xarray* array, void** element);
// Appends a byte copy of the element: 0, or -12.
int xarrayAppendCopy_(xarray* array, const void* element);
// Runs the fini hook on every element, frees the storage; count and capacity 0.
void xarrayFini_(xarray* array);

// Node kinds.
enum {
    XTREE_CLUSTER = 1,
    XTREE_HOST = 2,
    XTREE_NUMA = 3,
    XTREE_SOCKET = 4,
    XTREE_CACHE = 5,
    XTREE_CORE = 6,
    XTREE_PU = 7,
    XTREE_GROUP = 8,
    XTREE_BRIDGE = 9,
    XTREE_PCI_DEVICE = 10
};

// Value types.
enum {
    XVALUE_UNKNOWN = 0,
    XVALUE_INT = 1,
    XVALUE_UINT = 2,
    XVALUE_FLOAT = 3,
    XVALUE_LONG64 = 4,
    XVALUE_STRING = 5,
    XVALUE_TYPES = 6
};

// Attribute keys: the named ones, then those in use without a name.
enum {
    XATTR_NAME = 1,
    XATTR_FLAGS = 2,
    XATTR_CACHE_SIZE = 3,
    XATTR_NODE_MEMORY = 4,
    XATTR_NODE_USED_MEMORY = 5,
    XATTR_L = 6,
    XATTR_BIND_ENABLE = 7,
    XATTR_NODE_IN_USE = 8,
    XATTR_PCI_BUS_ID = 11,
    XATTR_AVAIL_GPUS = 12,
    XATTR_QUERIED = 14
};
// Only the low 20 bits of a key travel.
enum { XATTR_KEY_MASK = 0xFFFFF };

typedef struct xvalue {
    int type;
    union {
        int i;
        unsigned int u;
        float f;
        int64_t l;
        char* s;
    } data;
} xvalue;

typedef struct xattr {
    int key;
    xvalue value;
} xattr;

typedef struct xtreeNode {
    int kind;
    int index;
    // xattr elements.
    xarray attrs;
    // Pointers to the children, which the node owns.
    xarray children;
} xtreeNode;

// One row per value type: its name, setter, fini, XDR size (0 when it goes
// by the value), size function and XDR routine.
typedef struct xvalueType {
    const char* name;
    void (*set)(xvalue* value, va_list* args);
    void (*fini)(xvalue* value);
    int xdrSize;
    int (*size)(const xvalue* value);
    int (*code)(XDR* xdrs, xvalue* value);
} xvalueType;
extern const xvalueType xvalueTypes[XVALUE_TYPES];

int xattr_init(void* attr);
void xattr_fini(void* attr);
void xvalueFree_(xvalue* value);
// Stores the type and the value argument: an int for 1 and 2, a double
// narrowed to float for 3, an int64_t for 4 (kept exact), a copy of a text for
// 5 (a previous text of the value is released); other types store the type.
void xvalueSet_(xvalue* value, int type, ...);
void xvalueSetV_(xvalue* value, int type, va_list args);

void xtreeNodeInit_(xtreeNode* node);
void xtreeNodeFini_(xtreeNode* node);
// The child hooks: allocate and initialise a child into the slot, release one.
int xtreeChildInit_(void* slot);
void xtreeChildFini_(void* slot);
// Initialises a host topology record; 0.
int hostTopologyInit(xtreeNode* node);
// Releases a tree and frees its root; null accepted.
void freeHostTopology_(xtreeNode* node);

xattr* xtreeFindAttr_(xtreeNode* node, int key);
xattr* xtreeGetAttr_(xtreeNode* node, int position);
// Finds the attribute by key or appends one, then sets its value with the
// argument after the type; 0, or a negative code.
int xtreeSetAttr_(xtreeNode* node, int key, int type, ...);
// Appends a new initialised child; 0 with *child set, or a negative code.
int xtreeAddChild_(xtreeNode* node, xtreeNode** child);
// Appends an existing child, which the node then owns; 0, or -12.
int xtreeAppendChild_(xtreeNode* node, xtreeNode* child);
xtreeNode* xtreeGetChild_(xtreeNode* node, int position);
const char* xtreeKindName_(int kind);
const char* xtreeAttrName_(int key);

// A deep copy, or null; the copy into an existing initialised node (0, or a
// negative code at the first failure, keeping what was copied).
xtreeNode* xtreeDup_(const xtreeNode* root);
int xtreeCopyInto_(xtreeNode* node, const xtreeNode* source);
// A copy keeping only the NUMA, socket, core and PU nodes below the root.
xtreeNode* xtreeDupSimplified_(const xtreeNode* root);
int xtreeCopySimplified_(xtreeNode* parent, const xtreeNode* source);
// A copy keeping the PUs whose index is in the list and the nodes on their
// paths; a count of 2147483647 keeps every PU.
enum { XTREE_ALL_PUS = 2147483647 };
xtreeNode* xtreeFilterPUs_(const xtreeNode* root, const uint16_t* list, int count);
int xtreeFilterPUsInto_(xtreeNode* node, const xtreeNode* source, const uint16_t* list, int count);

int xtreeWalkPre_(xtreeNode* node, void (*function)(xtreeNode* node));
int xtreeWalkPost_(xtreeNode* node, void* argument, void (*function)(xtreeNode* node, void* arg));
int xtreeCountKind_(const xtreeNode* node, int kind);
xtreeNode* xtreeFindNth_(xtreeNode* node, int position, int kind);
float xtreeNodeMemory_(const xtreeNode* node);
// 0 when both are null or have the same shape (and memories within a
// hundred-thousandth for hosts and NUMA nodes); else 1.
int xtreeCompare_(const xtreeNode* a, const xtreeNode* b);

// Listing options: flag 1 adds the trailing text to host lines, flag 4 the
// detailed listing; the display unit is -1 or 0 for megabytes, else 1 to 6.
enum { XTREE_PRINT_TRAILER = 1, XTREE_PRINT_DETAILED = 4 };
typedef struct xtreePrintOpts {
    unsigned char flags;
    unsigned int indent;
    int unit;
    const char* text;
} xtreePrintOpts;
void xtreePrint_(const xtreeNode* node, int level, const xtreePrintOpts* options);
void xtreePrintNode_(const xtreeNode* node, int level, const xtreePrintOpts* options);
void dumpHostTopology(const xtreeNode* node, int depth);

// The tree as XDR: encode and decode (into an initialised node) give 1 or 0;
// a null node and a freeing stream give 0. A decoded tree deeper than
// XTREE_MAX_DEPTH levels is refused.
enum { XTREE_MAX_DEPTH = 64 };
int xtree_xdr(XDR* xdrs, xtreeNode* node);
int xdrsize_xtree_(const xtreeNode* node);
