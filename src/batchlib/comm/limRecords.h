#pragma once

#include <rpc/xdr.h>
#include <sys/socket.h>
#include <time.h>

#include "batchlib/base/resourceInstance.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

// The requests and replies of the load information daemon. Every coder takes
// a stream, a record and the message header and gives 1 or 0; a field that a
// later protocol version added travels, both ways, only when the header's
// version reaches it, and a decoder gives an older peer's record the stated
// default. Texts the Parts bound (string(n)) are decoded into the record's
// own slots of n + 1 bytes, or checked against smaller slots, so a peer's
// longest text never runs past one. Counts are checked against the bytes
// left before anything is allocated.
//
// Some decoders keep what they decode in one process-wide block that the next
// decode of the same record releases (the load reply's host entries and index
// names, the job transfer's and the place reply's pairs, the host information
// reply's host entries, the cluster information reply's entries, and the name
// tables that the host and the cluster information replies share): a caller
// copies what it keeps before the next call of the same kind. The record's
// free routine releases the block when the record still points at it.

struct xtreeNode;

// Slots of the fixed texts: the bound and the terminator.
enum {
    LIM_NAME_SLOT = 41,
    LIM_HOST_SLOT = 65,
    LIM_TEXT256_SLOT = 257,
    LIM_TEXT512_SLOT = 513,
    LIM_ADDR_SLOT = 47
};

// The field id of a resource requirement in the long-string list.
enum { LIM_RESREQ_FIELD = 33 };

// Set when a decoded host entry's flags say that shared resources are
// configured, or a load reply's flags do.
extern int sharedResConfigured_;

typedef struct masterInfo {
    char hostName[LIM_HOST_SLOT];
    // The IPv4 address and the TCP port, in network order, byte for byte.
    char addr[4];
    char portno[2];
} masterInfo;
int xdr_masterInfo(XDR* xdrs, struct masterInfo* info, struct VYRHeader* hdr);

// The request of the host information, load and GPU queries.
typedef struct decisionReq {
    // 1 when a host-name list follows.
    int ofWhat;
    int options;
    char hostType[LIM_NAME_SLOT];
    int numHosts;
    // Travels with bound 512; a longer one, to a peer of version 34 or
    // later, in the long-string list under field 33.
    char* resReq;
    int numPrefs;
    char** preferredHosts;
} decisionReq;
int xdr_decisionReq(XDR* xdrs, struct decisionReq* req, struct VYRHeader* hdr);
int xdrsize_decisionReq(const struct decisionReq* req);
void freeDecisionReq_(struct decisionReq* req);

// One host's load: its status words (nIndex / 32 + 2) and its load values.
typedef struct hostLoad {
    char hostName[LIM_HOST_SLOT];
    int* status;
    float* li;
} hostLoad;
typedef struct loadReply {
    int nEntry;
    int nIndex;
    // nIndex index names and a null pointer.
    char** indicies;
    struct hostLoad* loadMatrix;
    // From version 5; 1 says shared resources are configured.
    int flags;
    // From version 13.
    unsigned int word13;
} loadReply;
int xdr_loadReply(XDR* xdrs, struct loadReply* reply, struct VYRHeader* hdr);
int loadStatusWords_(int nIndex);
void freeLoadReply_(struct loadReply* reply);

// A host and a number of tasks.
typedef struct hostCount {
    char hostName[LIM_HOST_SLOT];
    int count;
} hostCount;
typedef struct jobXfer {
    int numHosts;
    char* resReq;
    struct hostCount* placement;
} jobXfer;
int xdr_jobXfer(XDR* xdrs, struct jobXfer* xfer, struct VYRHeader* hdr);
int xdrsize_jobXfer(const struct jobXfer* xfer);
void freeJobXfer_(struct jobXfer* xfer);
typedef struct placeReply {
    int numHosts;
    struct hostCount* placement;
} placeReply;
int xdr_placeReply_(XDR* xdrs, struct placeReply* reply, struct VYRHeader* hdr);
void freePlaceReply_(struct placeReply* reply);

// The name tables of the host and cluster information replies.
enum { LIM_MAX_TYPES = 128, LIM_MAX_MODELS = 1026 };
typedef struct hostInfoTables {
    int nRes;
    char** resNames;
    int nTypes;
    char** hostTypes;
    int nModels;
    char** hostModels;
    float* cpuFactors;
} hostInfoTables;
int xdr_hostInfoTables_(XDR* xdrs, struct hostInfoTables* tables, struct VYRHeader* hdr);
void freeHostInfoTables_(struct hostInfoTables* tables);

// The host entry of the host information reply. The five ints after the
// thresholds: flags first (4 says shared resources are configured; 8, 16
// and 32 are read by the host query), then four more.
enum { HINFO_WINDOW_BIT = 0x80000000u };
typedef struct shortHInfo {
    char hostName[LIM_HOST_SLOT];
    int hTypeIndx;
    int hModelIndx;
    // The second word's two 16-bit values.
    int halfLow;
    int halfHigh;
    int value3;
    // "-" when the entry has none.
    char* windows;
    float* busyThreshold;
    int flags;
    int values[4];
    // From version 4: the resource words, their count and the int after
    // them; from version 24 as many words again.
    int nRes;
    int* resBitMaps;
    int resWord;
    int* resBitMaps2;
    // From version 26 (xdr_shortHInfoEx); decode allocates it when the
    // entry has none and a tree comes.
    struct xtreeNode* topology;
    // What the host information reply carries for every host after all the
    // entries: from version 7 one int, from 14 nRes ints, from 15 two ints,
    // from 16 the address, from 18 three ints; always a time.
    int word7;
    int* ints14;
    int pair15[2];
    // Family AF_UNSPEC: no address.
    struct sockaddr_storage addr;
    int triple18[3];
    time_t time;
    // Passed through, never coded.
    void* extra;
} shortHInfo;
// The entry with nIndex thresholds. Encode sends a type or model index the
// peer's version does not know as the last one it knows.
int xdr_shortHInfo(XDR* xdrs, struct shortHInfo* entry, struct VYRHeader* hdr, int nIndex);
// Releases what a decoded entry owns (its topology included).
void freeShortHInfo_(struct shortHInfo* entry);

// The load daemon's host information reply.
typedef struct limHostInfoReply {
    int nHost;
    int nIndex;
    struct hostInfoTables tables;
    struct shortHInfo* hostMatrix;
} limHostInfoReply;
int xdr_limHostInfoReply(XDR* xdrs, struct limHostInfoReply* reply, struct VYRHeader* hdr);
void freeLimHostInfoReply_(struct limHostInfoReply* reply);

// A status and then either a host information reply (status 0; decode
// allocates the record) or a text.
typedef struct hostInfoOrText {
    int status;
    struct limHostInfoReply* reply;
    char* text;
} hostInfoOrText;
int xdr_hostInfoOrText_(XDR* xdrs, struct hostInfoOrText* rec, struct VYRHeader* hdr);
void freeHostInfoOrText_(struct hostInfoOrText* rec);

// The cluster's resource, host-type and host-model tables (the shared file's
// record). Free releases the resource table.
int xdr_resItem(XDR* xdrs, struct resItem* item, struct VYRHeader* hdr);
int xdr_vyInfo(XDR* xdrs, struct vyInfo* info, struct VYRHeader* hdr);

typedef struct clusterInfoReq {
    char* resReq;
    int numClusters;
    int options;
    char** clusters;
} clusterInfoReq;
int xdr_clusterInfoReq(XDR* xdrs, struct clusterInfoReq* req, struct VYRHeader* hdr);
void freeClusterInfoReq_(struct clusterInfoReq* req);

// An administrator of a cluster.
typedef struct clusterAdmin {
    char* name;
    int id;
} clusterAdmin;
typedef struct shortCInfo {
    char clName[LIM_NAME_SLOT];
    char masterName[LIM_HOST_SLOT];
    char managerName[LIM_NAME_SLOT];
    int values[10];
    // From version 3.
    int nAdmins;
    struct clusterAdmin* admins;
    // From version 4: a bit count and its bit set.
    int nRes;
    int* resBitMaps;
    // From version 6.
    int value6;
    // From version 8: two more bit sets.
    int nTypes;
    int* hostTypeBitMaps;
    int nModels;
    int* hostModelBitMaps;
    // From version 9 ("" from older peers).
    char text9[LIM_TEXT512_SLOT];
    // From version 11.
    char name11a[LIM_NAME_SLOT];
    char name11b[LIM_NAME_SLOT];
} shortCInfo;
int xdr_shortCInfo(XDR* xdrs, struct shortCInfo* info, struct VYRHeader* hdr);
void freeShortCInfo_(struct shortCInfo* info);
typedef struct clusterInfoReply {
    int nClus;
    struct hostInfoTables tables;
    struct shortCInfo* clusterMatrix;
} clusterInfoReply;
int xdr_clusterInfoReply(XDR* xdrs, struct clusterInfoReply* reply, struct VYRHeader* hdr);
void freeClusterInfoReply_(struct clusterInfoReply* reply);
// Releases the arrays of count entries.
void freeShortCInfos_(struct shortCInfo* infos, int count);

// The extended cluster entry: the entry's order, with from version 5 the name
// tables and the names of as many hosts as its values[CLUSTER_EX_HOSTS]
// counts, a version-9 text of 40 and one version-11 name.
enum { CLUSTER_EX_HOSTS = 1 };
typedef struct clusterEntryEx {
    struct shortCInfo info;
    struct hostInfoTables tables;
    char** hosts;
} clusterEntryEx;
int xdr_clusterEntryEx_(XDR* xdrs, struct clusterEntryEx* entry, struct VYRHeader* hdr);
void freeClusterEntryEx_(struct clusterEntryEx* entry);

typedef struct clusterList {
    int numClusters;
    char** clusters;
} clusterList;
int xdr_clusterList(XDR* xdrs, struct clusterList* list, struct VYRHeader* hdr);

typedef struct resourceInfoReq {
    int numResourceNames;
    int options;
    char** resourceNames;
    char* hostName;
} resourceInfoReq;
int xdr_resourceInfoReq(XDR* xdrs, struct resourceInfoReq* req, struct VYRHeader* hdr);

typedef struct resourceEntry {
    char* resourceName;
    int nInstances;
    struct resourceInstance* instances;
} resourceEntry;
typedef struct resourceInfoReply {
    int numResources;
    int value;
    struct resourceEntry* resources;
} resourceInfoReply;
int xdr_resourceInstance_(XDR* xdrs, struct resourceInstance* inst, struct VYRHeader* hdr);
int xdr_resourceEntry_(XDR* xdrs, struct resourceEntry* entry, struct VYRHeader* hdr);
int xdr_resourceInfoReply(XDR* xdrs, struct resourceInfoReply* reply, struct VYRHeader* hdr);

// A configuration file: its name, its text (length bytes; none for a length
// of 0) and from version 18 a list of texts (-1: none).
typedef struct vyrConfFile {
    char confFileName[LIM_TEXT256_SLOT];
    int len;
    char* confFileBuf;
    int numTexts;
    char** texts;
} vyrConfFile;
int xdr_vyrConfFile(XDR* xdrs, struct vyrConfFile* file, struct VYRHeader* hdr);

typedef struct userStamp {
    int opCode;
    time_t time;
    int uid;
    // From version 9; an older peer's is looked up from the user id.
    char userName[LIM_NAME_SLOT];
} userStamp;
int xdr_userStamp_(XDR* xdrs, struct userStamp* stamp, struct VYRHeader* hdr);

// Records no call of the library builds, coded in their order.
typedef struct textList {
    int count;
    char** texts;
} textList;
int xdr_textList_(XDR* xdrs, struct textList* list, struct VYRHeader* hdr);
typedef struct textListEx {
    int count;
    int value;
    char** texts;
} textListEx;
int xdr_textListEx_(XDR* xdrs, struct textListEx* list, struct VYRHeader* hdr);
typedef struct textPairList {
    int count;
    struct textPair* pairs;
} textPairList;
int xdr_textPairList_(XDR* xdrs, struct textPairList* list, struct VYRHeader* hdr);
typedef struct namedTextPairs {
    char* name;
    int count;
    struct textPair* pairs;
} namedTextPairs;
int xdr_namedTextPairs_(XDR* xdrs, struct namedTextPairs* list, struct VYRHeader* hdr);
typedef struct controlReq {
    int opCode;
    int subCode;
    char* text;
    int count;
    struct textPair* pairs;
} controlReq;
int xdr_controlReq_(XDR* xdrs, struct controlReq* req, struct VYRHeader* hdr);
typedef struct twoTexts {
    char* first;
    char* second;
} twoTexts;
int xdr_twoTexts_(XDR* xdrs, struct twoTexts* texts, struct VYRHeader* hdr);
// One int, the third of the record.
typedef struct intAt8 {
    int first;
    int second;
    int value;
} intAt8;
int xdr_intAt8_(XDR* xdrs, struct intAt8* rec, struct VYRHeader* hdr);
typedef struct textTwoBlocks {
    char* text;
    char block1[64];
    char block2[64];
} textTwoBlocks;
int xdr_textTwoBlocks_(XDR* xdrs, struct textTwoBlocks* rec, struct VYRHeader* hdr);
typedef struct textTwoBlocksAuth {
    struct textTwoBlocks blocks;
    struct vyrAuth auth;
} textTwoBlocksAuth;
int xdr_textTwoBlocksAuth_(XDR* xdrs, struct textTwoBlocksAuth* rec, struct VYRHeader* hdr);
typedef struct hostLoadBlock {
    int value1;
    int value2;
    float load1[30];
    float load2[30];
    int groups[3][3];
    char name1[LIM_HOST_SLOT];
    char name2[LIM_HOST_SLOT];
    char text[LIM_TEXT256_SLOT];
} hostLoadBlock;
int xdr_hostLoadBlock_(XDR* xdrs, struct hostLoadBlock* rec, struct VYRHeader* hdr);
// A control request behind a caller record: encode makes the record with the
// external authentication for the local host (client kind "user", server
// kind "lim"); decode reads both into the record.
typedef struct authControlReq {
    struct vyrAuth auth;
    struct controlReq req;
} authControlReq;
int xdr_authControlReq_(XDR* xdrs, struct authControlReq* rec, struct VYRHeader* hdr);
