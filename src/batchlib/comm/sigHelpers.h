#pragma once

#include <signal.h>

typedef void (*vySigHandler_)(int);

// Installs a handler (or SIG_IGN) with the signal itself masked while it runs;
// the previous handler, or (vySigHandler_)-1 when sigaction fails.
vySigHandler_ setSigHandler_(int sig, vySigHandler_ handler);
// As setSigHandler_, the second signal also masked while the handler runs.
vySigHandler_ setSigHandler2_(int sig, vySigHandler_ handler, int second);
// Blocks every signal but SIGTRAP and SIGBUS; sigprocmask's result.
int blockAllSigs_(sigset_t* newMask, sigset_t* oldMask);
// Blocks every signal but the given one (0: none) and the ten a process must
// still see (HUP, INT, QUIT, ILL, TRAP, FPE, BUS, SEGV, PIPE, TERM).
int blockSigsExcept_(int sig, sigset_t* newMask, sigset_t* oldMask);
int unblockSig_(int sig);
// An empty handler.
void ignoreAlarm_(int sig);
// Gives every catchable signal its default action, as a helper child does
// before it serves.
void defaultAllSigs_(void);

// The library's signal map: 32 portable indexes, their local numbers and
// their names without "SIG".
enum { NSIG_MAP = 32 };
extern int sig_map[NSIG_MAP];
extern const char* sigSymbol[NSIG_MAP];
// The local number of a name ("TERM" or "SIGTERM") or a decimal text below
// 66; -1 otherwise.
int sigNameToNum_(const char* text);
int sigNumToIndex_(int number);
int sigIndexToNum_(int index);
// The name of an index ("UNKNOWN" outside 0 to 31), in a static buffer.
const char* sigIndexToName_(int index);
// The name of a local signal number ("UNKNOWN" for one the map lacks), in a
// static buffer.
const char* sigNumToName_(int number);
// The names of indexes 1 to 31, each followed by a blank, in a static buffer.
const char* sigSymbolList_(void);
