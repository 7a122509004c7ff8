#pragma once

// What the base asks of the communication layer above it: this host's name
// and a host's official name (for the logs, the master list and the host word
// lists), the log classes' news for the name service, and the steps of the
// library's set-up that belong to that layer (its channel table, the address
// and name cache settings, the master's copy of the configuration). The layer
// defines the table, and every program that links the layer links it; a
// program of the base alone gets the plain answers described below.

struct vyCommHooks_ {
    const char* (*localHostName)(void);
    char* (*officialName)(const char* name, char* buffer, int size);
    void (*logClassChanged)(int mask);
    int (*openChannels)(void);
    int (*applyEnv)(int withNameCache);
    int (*fetchConfFile)(const char* name, int useTcp, char** text, int* length);
    void (*resetEnv)(void);
};

// Replaces the layer's table (copied) for the rest of the process, null by
// none; for tests.
void setCommHooks_(const struct vyCommHooks_* hooks);
// The table in use (all null without the layer).
struct vyCommHooks_ commHooks_(void);

// This host's official name, null when unknown; without the layer, the name
// the system gives the host.
const char* localHostName_(void);
// The official name of a host into buffer, null when unknown; without the
// layer, the name as given.
char* officialHostName_(const char* name, char* buffer, int size);
// Tells the name service the log classes changed; nothing without the layer.
void notifyLogClass_(int mask);
// The channel table and the name cache lock; 0, or -1 with vyerrno.
int openCommChannels_(void);
// Applies the environment just read: the preferred address masks and family,
// and, with withNameCache, the name cache's settings. 0, or -1 with vyerrno.
int applyCommEnv_(int withNameCache);
// Asks the master for the text of a configuration file (the caller frees
// it). 0, -1 when the call failed (worth another try), -2 without the layer.
int fetchMasterConfFile_(const char* name, int useTcp, char** text, int* length);
// Forgets what applyCommEnv_ set.
void resetCommEnv_(void);

// 1 when the two names are equal up to the shorter one's end, where both end
// or go on with a domain ("host" and "host.example.com"), ignoring case.
int hostNamePrefixEq_(const char* a, const char* b);
