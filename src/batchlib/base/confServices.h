#pragma once

// Services through which the library reads, writes and interprets single
// configuration parameters once initenv_ has filled genParams_.

struct paramRow;

// The switch bits decoded from VYR_HPC_EXTENSIONS by the batch layer's start-up.
extern int VYRHPCExtensions;
extern int vyadminCalled;

// 0, or -1 when genParams_ has no such row; a null value clears the row.
int setGenParam_(const char* name, const char* value);
// 1 when the row exists (the buffer gets its value, "" when unset, cut to the
// buffer), 0 otherwise.
int getGenParam_(const char* name, char* buffer, int size);
// The load daemon's port in network byte order, 0 when not configured.
unsigned short getLimPort_(void);
const char* setUxtLimPort_(const char* port);
void setStrictChecking_(const char* value);
const char* getMgConfDir_(void);
const char* getKorvaneInstallDir_(void);
int isMgConfigured_(void);
// VYR_MG_TIMEOUT as a non-negative integer, 5 otherwise.
int getMgTimeout_(void);
int isPlatformCompat_(void);
// Reads the values of the table's keys (rows ended by a null key, handed in
// unset) from vyr.conf in the directory, or with null in VYR_ENVDIR or /etc; a
// key the file lacks stays null. 0, or -1 as initenv_.
int readConfKeys(struct paramRow* table, const char* dir);
// 1 when clients bind non-privileged source ports (decided once).
int nonPrivilegedPorts(void);

// The master candidate list from UXT_MASTER_LIST or VYR_MASTER_LIST: 0, or -1
// with vyerrno 10 when no usable name remains (each dropped name sets 15).
int initMasterList_(void);
int isInMasterList_(const char* name);
int masterListIndex_(const char* name);
const char* getMasterListEntry_(int index);
int getMasterListCount_(void);
char** getMasterList_(int* count);
void freeMasterListEntry_(int index);
int isLocalMasterCandidate_(void);
int isFirstMasterCandidate_(const char* name);
// Forgets the built list and the kept decisions (tests).
void resetConfServices_(void);

// The bit set of the blank-separated switch words (any case).
int readBatchConfKeys_(const char* value);
// Logs the rejected components of the host-network filter (addrRange.h) at
// LOG_WARNING under the caller's name (null: the function's own), after the
// header when one is given; nothing when none was rejected.
void logBadVyrHostNetFIlters(const char* caller, const char* header);
int isIPv6Supported_(void);
void setVyadminCalled_(void);
int isVyadminRoot_(void);
void setForcePrivPort_(void);
int isForcePrivPortRoot_(void);
void setEnvAuxFlag_(int value);
int getEnvAuxFlag_(void);

typedef struct afsToken_ {
    // The token buffer (firstLen bytes) and the extra bytes (secondLen).
    char* first;
    char* second;
    int firstLen;
    int secondLen;
} afsToken_;
typedef struct afsTokenList_ {
    int count;
    afsToken_* tokens;
} afsTokenList_;
void freeAfsTokens_(afsTokenList_* list);
void sleepMs_(int milliseconds);
