#pragma once

// Remote tasks: commands the remote execution server of a host runs for this
// process, numbered by the client, kept in a task table, with the messages
// they exchange with their starter. The table and the counter are
// process-wide and used by one thread at a time; only the message queues are
// locked.

#include <sys/time.h>

struct VYRHeader;
struct lockedQueue;
struct resCmdBill;

// Options of a task start.
enum {
    REXF_USEPTY = 0x1,
    REXF_SYNCNIOS = 0x4,
    REXF_TTYASYNC_NIOS = 0x8,
    REXF_TASKPORT = 0x10,
    REXF_NEGATE_TID = 0x40,
    REXF_TTY_NOACK = 0x80,
    REXF_STDERR = 0x100,
};

typedef struct taskEntry {
    int tid;
    int sock;  // -1 once the connection is lost
    char* host;
    struct lockedQueue* msgQ;  // only with REXF_TASKPORT
    int refCount;
    int msgPort;  // network byte order
    int endFlag;
    struct taskEntry* next;
} taskEntry;

// A queued task message: kind 0 data, 1 connection lost, 2 end of messages.
typedef struct taskMsg {
    int kind;
    char* data;
    int length;
} taskMsg;
enum { TMSG_DATA = 0, TMSG_LOST = 1, TMSG_END = 2 };

int vy_startRemoteTask(const char* host, char** argv, int options, char** envp);
int vy_startRemoteTaskAlt(const char* host, char** argv, int options, char** envp);
int vy_startRemoteTaskEnv(const char* host, char** argv, int options);
int startRemoteTask_(const char* host, char** argv, int options, char** envp, int code);
void vy_setRemoteCwd(const char* path);
int sendTaskCmd_(int sock, int code, struct resCmdBill* cmd);

int taskTableAdd_(int tid, int sock, int port, const char* host, int withQueue);
taskEntry* taskTableFind_(int tid);
taskEntry* taskTableLookup_(int tid);
int taskTableRelease_(int tid);
void taskTableDisconnect_(int sock);
// The ids of the tasks on the socket in a new list (the caller frees it).
int taskTableIdsOnSock_(int sock, int* count, int** list);

int queueTaskMsg_(int sock, int tid, struct VYRHeader* hdr);
int taskHasMsg_(int tid, int* length);
int vy_recvTaskMsg(int tid, char* buffer, int size);
int vy_sendTaskMsg(int tid, const char* data, int length);
int vy_sendConnMsg(int* sock, int opcode, const char* data, int length);
int waitTaskMsgs_(int ntasks, const int* tids, int* readyTasks, int nfds, const int* fds,
                  int* readyFds, int* readyList, struct timeval* limit);
void tMsgDestroy_(void* msg);

// Forgets every task and the counter (tests).
void resetRemoteTasks_(void);
