#pragma once

// The site's own programs in VYR_SERVERDIR: esub and mesub at submission,
// eexec around a job's execution, egroup for externally defined groups, and
// the eauth client. Each run is one child process, waited for before the
// runner returns.

// What a runner collected: len bytes in data, NUL-terminated; data is null
// when nothing was collected. The caller frees data.
struct lenData {
    int len;
    char* data;
};

// Texts handed to a program through its environment; a null field is "not
// given".
struct eauthEnv {
    char* client;
    char* server;
    char* dataMode;
    char* auxData;
    char* auxStatus;
    char* auxPass;
    char* chunk;
    char* clusterName;
};

// Runs the program of argv (argv[0] the path) as the batch user, its standard
// output collected in out; the supplementary groups of the user are set when
// groups is 1 and the caller is root. 0 (output possibly empty), or -1 with
// vyerrno: 76 no pipe, 75 no fork, 23 memory. With VYQ_SUB_ABORT_VALUE set, a
// child that exits with that code or dies by a signal gives -1 and no output.
int getEData(struct lenData* out, char** argv, const char* user, int groups,
             const struct eauthEnv* env);
// getEData as the calling batch user, without the groups.
int runEClient(struct lenData* out, char** argv, const struct eauthEnv* env);
// esub / mesub: 0, -1 with vyerrno 77 when the program is missing, -2 when
// running it failed. dir null: VYR_SERVERDIR's program without arguments;
// "": "esub" through the path search with "-r"; else dir's program with "-r".
int runEsub(struct lenData* out, const char* dir);
int runMEsub_(struct lenData* out, const char* dir);
// eexec fed with input on its standard input; 0 after it ended, -1.
int runEexec(const char* option, int jobId, const struct lenData* input, const char* dir);
// egroup's output (the caller frees it), or null; with errorOut, a missing
// program leaves "Checking file <path>, <reason>" there (the caller frees it).
char* runEGroup(const char* option, const char* argument, char** errorOut);
void setEAuthEnv_(const struct eauthEnv* env);

// Child side shared by the runners: closes every descriptor from 3 up to the
// open-descriptor limit (at most 65535).
void closeChildDescriptors_(void);
// Child side: resets the handlers of signals 1 to 64 and cancels any alarm.
void resetChildSignals_(void);
