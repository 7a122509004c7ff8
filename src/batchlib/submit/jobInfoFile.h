#pragma once

// The job information file: the Bourne shell script the execution host runs
// to start a job. It sets the submitting user's environment, runs the
// command text and keeps its exit status; behind the script's terminator
// travel the edata bytes collected on the submission host.
//
// Every value is written inside single quotes with each quote of its own
// written '\'' , so no value can end its quoting early and run as a command
// on the execution host; a name that is no shell identifier is left out.

struct jobSubReq;
struct lenData;

// The script for the request into the record (len counts the text, its
// terminator and the edata). The account mapping and edata of the user's
// side (getUserInfo) are taken; with an -env option the submission
// environment table is written, else the process environment. 0, or -1 with
// vyqerrno 55 (nothing left in the record).
int createJobInfoFile(struct jobSubReq* req, struct lenData* jf);
// Appends the line of one NAME=VALUE entry unless it is one that never goes;
// *length is the text's length, *capacity the buffer's size, both grown as
// needed. 0, or -1 with vyqerrno 55 (the text released).
int addEnvToJobInfoFile(struct lenData* jf, const char* entry, int* length, int* capacity,
                        int interactive);
// Appends the edata header, the terminator and the bytes; sets jf->len.
void appendEdata(struct lenData* jf, const struct lenData* edata);

// The names of the variables the esub changed, from its environment answer
// file, as the change list (empty when there is no file). 0, or -1 with
// vyqerrno 55.
int readEsubDeltaEnvNames(void);
// Releases the change list; with a list given, also removes each variable it
// names from the process environment, releases it and clears the pointer.
void releaseEsubDeltaEnv(char*** list);
