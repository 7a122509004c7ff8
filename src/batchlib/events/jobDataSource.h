#pragma once

// Event records from the job-data reporting service instead of the event-log
// files: the caller opens a channel to the service over HTTP and sets the
// request head and template; the library asks for one block of record lines
// at a time and hands the lines out, asking for the next block with the
// scroll id the last reply named.

#include <cstddef>

// The caller's: the request line and header lines (each ending "\r\n"), the
// body template (an object text whose second "{" opens the part the scroll id
// goes into), and the switch that echoes requests and replies to stderr.
extern char httpHeader[1024];
extern char* quarvexReq;
extern int debuges;

// The body of one reply on the channel, a new text of the caller's; null for
// a refused or broken reply. sizeOut gets the size of the buffer holding it.
// A peer that closes before replying gives null with vyqerrno 54, no memory
// 55.
char* readBlockFromES(int chan, int* sizeOut);
// The same; a refusal that announces "Connection: Close" also closes the
// channel and sets the number to -1.
char* readBlockFromES_(int* chanPtr, int* sizeOut);
// A later request's body: the template with the scroll id after its second
// "{". Valid until the next call; null without an id, without two "{" or
// without memory.
char* makeScrollBodyES(const char* scrollId);
// Sends one request (with the scroll id when given) and returns the reply's
// body as readBlockFromES does. A failed send closes the channel.
char* getBlockFromES(int chan, int* sizeOut, const char* scrollId);
// The next record line, valid until the next call; null when no line remains
// (vyqerrno 54 or 55 when the exchange broke rather than ended).
char* getNextLineFromES(int chan);
// Forgets the block, its position and the scroll id, for a new scan.
void resetLineSourceES_(void);
