#pragma once

#include <stdarg.h>
#include <stdio.h>

// The optional log thread: vy_syslog hands each formatted line to it instead
// of writing in the calling thread. Severe lines (LOG_WARNING and above) and
// lines over 4095 bytes are queued singly; the others are packed into batches
// of up to 4095 bytes. With discarding on, the main queue has a limit; what
// does not fit is dropped and counted, and severe lines get a second queue of
// 10000 entries. Nothing in this program switches it on.

// Whether the CPU binding of the batch daemons is on (the log thread of a
// scheduling daemon then binds itself as configured).
extern int gCPUBindingEnabled;

// The three settings (each may be null): defaults on, 10000, discard on.
void parseLogThreadParams_(const char* logThread, const char* queueSize, const char* discard,
                           int* on, int* size, int* discardOut);
// Prepares the thread, which starts on the first hand-off; 0, -1 or an
// error number.
int initLogThread_(int queueSize, int discard);
void disableLogThread_(void);
// 1 when the log thread is on.
int logThreadOn_(void);
void setLogQueueSize_(int size);
// 0 when the line was taken; -1 when the caller must write it itself.
int logThreadSubmit_(int level, const char* format, va_list args);
// Writes out what is queued, ends the thread and waits for it.
void closeLogThread(void);
void* _vy_logthread(void* arg);
// Opens the log file for appending when it is a plain file of one link (a
// new file is made exclusively); 0 with the stream, or -1.
int openLogStream_(const char* path, FILE** stream);
// Sends each line to the system log at the level written in it.
void syslogLines_(const char* text);
// The thread's copies of the log settings.
void logThreadSetPath_(const char* path);
void logThreadSetIdent_(const char* ident);
void logThreadSetDir_(const char* dir);
void logThreadSetRoll_(int maxMegabytes, int files);
void logThreadGetPath_(char* path);
void logThreadGetIdent_(char* ident);
void logThreadGetDir_(char* dir);
void logThreadGetRoll_(int* maxMegabytes, int* files);
void logThreadChildReset_(void);
void logThreadWake_(void);
const char* logThreadExpandFmt_(int savedErrno, const char* format, char* buffer);

// The first-in first-out queue of the log thread: a permanent empty head node
// and a tail pointer.
typedef struct vyFifoNode_ {
    void* entry;
    struct vyFifoNode_* next;
} vyFifoNode_;
typedef struct vyFifo_ {
    vyFifoNode_* head;
    vyFifoNode_* tail;
} vyFifo_;
vyFifo_* fifoCreate_(void);
int fifoPut_(vyFifo_* queue, void* entry);
void* fifoGet_(vyFifo_* queue);
int fifoAppendAll_(vyFifo_* queue, vyFifo_* other);
int fifoIsEmpty_(vyFifo_* queue);
void fifoDestroy_(vyFifo_* queue);
