#pragma once

#include "batchlib/xdr/submitSize.h"

#include <time.h>

#include <array>

// The integrity digest a submission carries inside its extsched text when
// the cluster asks for it, so the master can tell whether the request was
// altered on its way. No wire field is added: the master takes the text
// apart again.

struct submitReq;
struct vyrAuth;

// A run of bytes, not terminated; the caller frees data.
typedef struct md5Block {
    int length;
    char* data;
} md5Block;

// The request's main texts and every candidate host, concatenated without
// separators. 0, or -1 with vyqerrno 55.
int md5StrSubmitReq(const struct submitReq* req, md5Block* block);
// The 32 lowercase hexadecimal digits of the digest over the request block,
// the caller's identity, the submission time and the cluster seed, into a
// buffer of at least 33 bytes. 0, or -1 with vyqerrno 55.
int genDigest(const md5Block* block, const struct vyrAuth* auth, int submitTime, char* digest);
// The extsched text that carries the digest: each of the current text, the
// digest and the time, led by its length. Allocated; null with vyqerrno 55.
char* getNewExtsched(const char* extsched, const char* digest, int submitTime);
