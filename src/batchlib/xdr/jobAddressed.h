#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/describedStruct.h"
#include "batchlib/xdr/xdrConventions.h"

// Small records that address one job: with a name, between two numbers, with
// a list of hosts, with named values; the job resize request and the
// reference entry of a pending reason.

// A job and a name of at most 60 characters held in the record. Wire: job
// number, name, from version 8 the array index.
typedef struct jobIdName {
    int64_t jobId;
    char name[61];
} jobIdName;
int xdr_jobIdName(XDR* xdrs, struct jobIdName* rec, struct VYRHeader* hdr);
unsigned xdrsize_jobIdName(void);

// Wire: a, job number, b, from version 8 the array index.
typedef struct jobIdNumbers {
    int a;
    int64_t jobId;
    int b;
} jobIdNumbers;
int xdr_jobIdNumbers(XDR* xdrs, struct jobIdNumbers* rec, struct VYRHeader* hdr);

// A job with host names. Names of 63 characters or more travel apart, each
// with its place in the list (from version 22), so older receivers never get
// a name they cannot hold; b from version 26 (older: -1), the text from 29
// (older: empty).
typedef struct jobHostListReq {
    int64_t jobId;
    int a;
    int numHosts;
    char** hosts;
    int b;
    char* text;
} jobHostListReq;
int xdr_jobHostListReq(XDR* xdrs, struct jobHostListReq* rec, struct VYRHeader* hdr);

// A job id alone, number and array index always.
int xdr_jobIdValue(XDR* xdrs, int64_t* jobId, struct VYRHeader* hdr);

typedef struct fourInts {
    int values[4];
} fourInts;
int xdr_fourInts(XDR* xdrs, struct fourInts* rec, struct VYRHeader* hdr);

// A job, an option word and count names with one int each, and a text.
typedef struct jobNameValueReq {
    int64_t jobId;
    int options;
    int count;
    char** names;
    int* values;
    char* text;
} jobNameValueReq;
int xdr_jobNameValueReq(XDR* xdrs, struct jobNameValueReq* rec, struct VYRHeader* hdr);
unsigned xdrsize_jobNameValueReq(const struct jobNameValueReq* rec);

// The job resize request, a described structure.
int xdr_job_resize_request(XDR* xdrs, struct job_resize_request* rec);
int xdrsize_job_resize_request(struct job_resize_request* rec);

// The reference numbers of a pending reason and three integers.
typedef struct reasonRefEntry {
    int* refs;
    int numRefs;
    int i1;
    int i2;
    int i3;
} reasonRefEntry;
int xdr_reasonRefEntry(XDR* xdrs, struct reasonRefEntry* entry, struct VYRHeader* hdr);
unsigned xdrsize_reasonRefEntry(const struct reasonRefEntry* entry);
