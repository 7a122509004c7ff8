#pragma once

#include <rpc/xdr.h>

#include "batchlib/base/sharedConf.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/xdrConventions.h"

// Resource limits as the master daemon reports them: the consumers a limit
// applies to, its typed resources, the limit table (limits as rows, consumer
// and resource columns), the resources' usage and the information record of
// one cluster view. Each record's coder and size estimate stand together;
// the coders return 0 at once for a null stream, record or header.

// One consumer: its type (the master daemon's numbering) and name.
typedef struct limitConsumer {
    int type;
    char* name;
} limitConsumer;
int xdr_limitConsumer(XDR* xdrs, struct limitConsumer* consumer, struct VYRHeader* hdr);
// 20 + P(name).
unsigned int xdrsize_limitConsumer(const struct limitConsumer* consumer);

// A named set of consumers, each framed.
typedef struct Limit_RL_ConsumerSet {
    char* name;
    int numConsumers;
    struct limitConsumer* consumers;
} Limit_RL_ConsumerSet;
int xdr_Limit_RL_ConsumerSet(XDR* xdrs, struct Limit_RL_ConsumerSet* set, struct VYRHeader* hdr);
unsigned int xdrsize_Limit_RL_ConsumerSet(const struct Limit_RL_ConsumerSet* set);

// A cell of the limit table: the consumer names of one limit in one
// consumer column (unframed), then a text.
typedef struct Limit_RL_ConsRef {
    int numNames;
    char** names;
    char* text;
} Limit_RL_ConsRef;
int xdr_Limit_RL_ConsRef(XDR* xdrs, struct Limit_RL_ConsRef* ref, struct VYRHeader* hdr);
// 20 + the sum of 12 + P(name) + P(text).
unsigned int xdrsize_Limit_RL_ConsRef(const struct Limit_RL_ConsRef* ref);

// The value types of a resource.
enum { LIMIT_VALUE_FLAG = 0, LIMIT_VALUE_NUMBER = 1, LIMIT_VALUE_TEXT = 2 };
typedef struct Limit_RsrcInfo {
    char* name;
    int number;
    int type;
    union {
        int flag;
        float number;
        char* text;
    } value;
} Limit_RsrcInfo;
// Name, number, type, then the value as its type says: a bool, a float or a
// text. Another type fails both ways; a failed decode releases the name and
// the text it read.
int xdr_Limit_RsrcInfo(XDR* xdrs, struct Limit_RsrcInfo* resource);
// 0 for null; else 16 + P(name), 4 more for a flag or number, 8 + P(text)
// for a text, rounded down to 4, + 4.
unsigned int xdrsize_Core_RsrcInfo(const struct Limit_RsrcInfo* resource);

typedef struct Limit_RL_ResourceSet {
    int numResources;
    struct Limit_RsrcInfo* resourceV;
} Limit_RL_ResourceSet;
// The count, then each resource framed. A failed decode releases the
// resources and the array.
int xdr_Limit_RL_ResourceSet(XDR* xdrs, struct Limit_RL_ResourceSet* set, struct VYRHeader* hdr);
// 0 for null; an empty set is 8.
unsigned int xdrsize_Limit_RL_ResourceSet(const struct Limit_RL_ResourceSet* set);

// The usage of the resources of one consumer.
typedef struct Limit_RL_RsrcUsageItem {
    char* name;
    struct Limit_RL_ResourceSet* resources;
} Limit_RL_RsrcUsageItem;
int xdr_Limit_RL_RsrcUsageItem(XDR* xdrs, struct Limit_RL_RsrcUsageItem* item,
                               struct VYRHeader* hdr);
unsigned int xdrsize_Limit_RL_RsrcUsageItem(const struct Limit_RL_RsrcUsageItem* item);

typedef struct Limit_RL_RsrcUsage {
    int numItems;
    struct Limit_RL_RsrcUsageItem* items;
    int trailer;
} Limit_RL_RsrcUsage;
// The count, the items framed, then the trailing number: a decoder reads it
// from a sender of version 24 on, an encoder sends it to a peer of version
// 24 on and also when the calling thread's stored header (xdrThreadHeader_)
// has version 24 or more. A failed decode releases the items.
int xdr_Limit_RL_RsrcUsage(XDR* xdrs, struct Limit_RL_RsrcUsage* usage, struct VYRHeader* hdr);
// The same without the trailing number.
typedef struct Limit_RL_RsrcUsage_GB {
    int numItems;
    struct Limit_RL_RsrcUsageItem* items;
} Limit_RL_RsrcUsage_GB;
int xdr_Limit_RL_RsrcUsage_GB(XDR* xdrs, struct Limit_RL_RsrcUsage_GB* usage,
                              struct VYRHeader* hdr);
// All bits set for null; the two variants size alike.
unsigned int xdrsize_Limit_RL_RsrcUsage(const struct Limit_RL_RsrcUsage* usage);

typedef struct Limit_RL_Table {
    int numRows;
    int numConsCols;
    int numRsrcCols;
    char** consColNames;
    char** rsrcColNames;
    // Per row numConsCols references.
    struct Limit_RL_ConsRef** consRefs;
    // Per row numRsrcCols values.
    float** rsrcValues;
    char** rowTexts1;
    char** rowTexts2;
} Limit_RL_Table;
// The three counts, the column names, the references row by row (framed),
// the values row by row, then the two row texts of every row. Decode
// refuses counts whose cells (rows x columns, in size_t) the bytes left
// cannot hold; a failed decode releases everything.
int xdr_Limit_RL_Table(XDR* xdrs, struct Limit_RL_Table* table, struct VYRHeader* hdr);
unsigned int xdrsize_Limit_RL_Table(const struct Limit_RL_Table* table);

// One cluster view: a number, the limit table, the usage, two group replies
// and the load daemon's cluster information (from version 15 both ways).
typedef struct Limit_RL_Info {
    int number;
    struct Limit_RL_Table table;
    struct Limit_RL_RsrcUsage usage;
    struct groupInfoReply groups1;
    struct groupInfoReply groups2;
    struct vyInfo clusterInfo;
} Limit_RL_Info;
int xdr_Limit_RL_Info(XDR* xdrs, struct Limit_RL_Info* info, struct VYRHeader* hdr);
typedef struct Limit_RL_Info_GB {
    int number;
    struct Limit_RL_Table table;
    struct Limit_RL_RsrcUsage_GB usage;
    struct groupInfoReply groups1;
    struct groupInfoReply groups2;
    struct vyInfo clusterInfo;
} Limit_RL_Info_GB;
int xdr_Limit_RL_Info_GB(XDR* xdrs, struct Limit_RL_Info_GB* info, struct VYRHeader* hdr);
// The group reply as the limit information sizes it.
unsigned int xdrsize_limitGroupInfoReply(const struct groupInfoReply* reply);
// 0 for null.
unsigned int xdrsize_Limit_RL_Info(const struct Limit_RL_Info* info);
unsigned int xdrsize_Limit_RL_Info_GB(const struct Limit_RL_Info_GB* info);

// Named cluster views: the count, the names, then each record framed.
typedef struct Limit_RL_InfoList {
    int number;
    char** names;
    struct Limit_RL_Info_GB** infos;
} Limit_RL_InfoList;
int xdr_Limit_RL_InfoList(XDR* xdrs, struct Limit_RL_InfoList* list, struct VYRHeader* hdr);
unsigned int xdrsize_Limit_RL_InfoList(const struct Limit_RL_InfoList* list);
