#pragma once

// The remote execution client's connections, one per remote host: a table
// from host name to the connection's two descriptors and a status word, and a
// list from descriptor back to host name. Lookups by name go through the
// official name the name service gives.

typedef struct connEntry_ {
    char* hostname;
    int sock0;
    int sock1;
} connEntry_;

void initConnTable_(void);
void resetSockHostList_(void);
// Adds a node for the descriptor at the head of the list; 0, or -1 when
// memory runs out.
int hostIndex_(const char* hostName, int sock);
int setConnected_(const char* hostName, int sock0, int sock1, int status);
int delSockHost_(int sock);
int getSockHost_(int sock, char* buffer);
int getConnSocks_(const char* hostName, int* socks);
int getConnStatus_(const char* hostName);
// The request serial last recorded for the host (its status word), -1
// without an entry.
int getConnSerial_(const char* hostName);
void setConnStatus_(const char* hostName, int status);
int isConnected_(const char* hostName);
int delConn_(const char* hostName);
// The entries in table order (the array is the library's, valid until the
// next call); the number of entries.
int getConnList_(connEntry_** list);
// The null-terminated array of every host name in table order (the library's).
char** getConnHostNames_(void);
// 1 when the descriptor is one of a recorded connection's two.
int isConnSock_(int sock);
// Empties the socket-to-host index; the connections stay.
void clearHostIndex_(void);
// Forgets every connection (tests).
void freeConnTable_(void);
