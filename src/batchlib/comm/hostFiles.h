#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include "batchlib/comm/nameService.h"

// The files that feed the name service: the batch system's hosts file (an
// address and its names, range expressions allowed), the registered-hosts
// cache file of floating hosts, and the DNS cache file a process can start
// with. Both cache files are written under a temporary name beside them and
// renamed.

int makeNameCacheFromFile(const char* path, int source);
void makeNameCacheFromVYRHostFile(void);
struct addrinfo* getAiFromVYRHostFileByName(const char* name);
// 0 and the first name of the address's line in the buffer, or -1.
int getNiFromVYRHostFileBySockaddr(const struct sockaddr* address, char* buffer, int size);
void insertCacheEntry(HostCacheEntry* entry, struct addrinfo* record, const char* officialName);
// The hosts file's path, or "" when there is no configuration directory or the
// path would not fit 1023 characters.
const char* hostsFilePath_(void);

const char* getRegHostsCacheFilePath(void);
// 1 already registered, 0 stored, -1 refused (another tag).
int setRegHostEntry_(const char* name, const char* address, const char* tag);
int loadRegHostsCacheFile(const char* path);
void setRegHostsCacheDir_(const char* dir);
int dumpRegHostsCacheFile(void);
struct addrinfo* getAddrFromRegHostsCacheFilebyName(const char* key);
int getNiFromRegHostsCacheFileBySockaddr(const struct sockaddr* address, char* buffer, int size);
// Forgets the registered-hosts path so that it is computed again.
void resetRegHostsCachePath_(void);

// 0 and the path, or -1 when it would not fit.
int getDnsCacheFilePath_(char* buffer, int size);
void loadVYRDnsCacheFile(void);
int flushHostDNSNameCacheToFile(void);
void checkDNSCacheFlush(const char* interval);
void ns_setDnsCacheFileUse_(int on);
int ns_dnsCacheFileUsed_(void);
