#pragma once

#include <sys/socket.h>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/siteProgs.h"

// The external authentication client (lib.eauth): fills a caller record
// according to VYR_AUTH, running the site's eauth program with "-c" for the
// method "eauth", and verifies a received record through a long-lived eauth
// process started with "-s" that answers one byte per request.

// The data mode that asks verifyEAuth for the server's pipes.
#define EAUTH_NO_DATA "EAUTH_NO_DATA"

// 0; -1 with vyerrno 29 when the user name cannot be found, 79 when eauth
// fails or prints nothing.
int runEAuth(struct vyrAuth* auth, const char* host, const struct eauthEnv* env);
// 0 accepted, -1 refused or failed.
int verifyEAuth(struct vyrAuth* auth, const struct sockaddr* peer, const struct eauthEnv* env);
// Starts the program of argv with its standard input and output on two pipes,
// as the eauth user; 0 with the parent's ends, or -1 (vyerrno 29 when the
// user has no password entry, 7 no pipe, 75 no fork).
int createPipes(char** argv, int* writeFd, int* readFd, const struct eauthEnv* env);
// 0 when nothing is waiting on the read descriptor, else -1.
int areValidPipes(int writeFd, int readFd);
const char* authMethod_(void);
void blankToBar_(char* text);
void barToBlank_(char* text);
// The eauth user name cached by the verifier (empty to forget it): the one
// it takes before asking the cluster for its administrators.
void setEAuthAdminName_(const char* name);
// Forgets the verifier's server (closing its pipes) and the cached user.
void resetEAuthServer_(void);
