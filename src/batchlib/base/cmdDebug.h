#pragma once

#include <netdb.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Four small services: the log set-up of the command-line tools from their
// debug settings, the stack dump of a crashing daemon, file operations that
// retry a path from another host under the automounter's "/net/<host>" form,
// and binding the process or a thread to CPUs listed in a variable.

// The path form the last automount-family call used.
extern char chosenPath[4608];

int vy_initdebug(const char* command);
// Writes the crash log; returns the result of restoring the signal mask.
int debugLogStackInfo(const char* program, int sig);
// The folder the crash log and the debugger's command file go to ("/tmp");
// tests point it elsewhere.
void setCrashDir_(const char* dir);
const char* procCmdline_(int pid);
char* getColonField_(const char* text, int n);
const char* netHostPath_(const struct hostent* host);

int myopen_(const char* path, int flags, mode_t mode, const struct hostent* host);
FILE* myfopen_(const char* path, const char* mode, const struct hostent* host);
int mystat_(const char* path, struct stat* st, const struct hostent* host);
int mychmod_(const char* path, mode_t mode, const struct hostent* host);
int mymkdir_(const char* path, mode_t mode, const struct hostent* host);
int myunlink_(const char* path, const struct hostent* host, int tryNet);
int myexecv_(const char* path, char** argv, const struct hostent* host);
int myrename_(const char* from, const char* to, const struct hostent* host);
int mychdir_(const char* path, const struct hostent* host);
// Where the "/net/" form is looked for ("/net/"); tests point it elsewhere.
void setNetPrefix_(const char* prefix);

int setCpuAffinity(const char* list, const char* variable);
int setThreadCpuAffinity(const char* list, const char* variable, const char* caller);
void bindProcessToEnvCpus_(const char* variable, const char* caller);
int bindThreadToEnvCpus_(const char* variable, const char* caller);
