#pragma once

// The caller record every request to a batch daemon carries: the identity
// alone for queries, credentials from the external authentication program
// or a preset credential text for requests that change state.

struct vyrAuth;
struct eauthEnv;

// A caller's token list, emptied at every attempt.
struct authTokenList {
    int count;
    void* entries;
};

// 0, or -1 with vyqerrno 53 when the batch user name cannot be found.
int authWithoutEauth_(struct vyrAuth* auth);
// A null host means the master daemon ("vqmaster@<cluster>"); another host's
// daemon is "vqhost" with the cluster named. 0 or -1.
int authTicketTokens_(struct vyrAuth* auth, struct authTokenList* tokens, const char* host,
                      struct eauthEnv* env);
// Replaces the preset credential text with a copy; null changes nothing.
void setAuthTokenData_(const char* text);
