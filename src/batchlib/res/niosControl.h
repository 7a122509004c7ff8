#pragma once

// The network I/O server ("nios" in VYR_SERVERDIR) relays the terminal and the
// standard streams of the process's remote tasks. The client starts it with
// its first remote task and controls it with short fixed-layout messages on a
// local socket pair (host byte order, no XDR): a request of code and length
// words, an answer of the same two words and, for the task list, its data.

// Starts the server for a task of these options: 0 with its two port bytes
// kept, or -1 (vyerrno 7 no socket pair or no fork, 2 no port answer, 48
// failed wait).
int niosStart_(int taskOptions);
// The two port bytes the server sent.
const char* niosPort_(void);
// Whether the server runs (started and not finished).
int niosRunning_(void);

int niosSetMode_(int flag);
int vy_donerex(void);
int niosSuspend_(void);
int niosSetValue_(int value);
int niosSetText_(int value, const char* text);
int niosSetTaskList_(int value, const int* list, int count);
// The count of task ids copied into list, or -1.
int niosGetTaskList_(int value, int* list, int capacity);

// SIGTSTP, SIGTTIN and SIGTTOU: tells the server to suspend, then stops.
void niosStopHandler_(int sig);

// How long an answer is awaited (120 s); tests shorten it, 0 goes back.
void setNiosWaitSeconds_(int seconds);
// Forgets a server without talking to it (tests).
void resetNios_(void);
