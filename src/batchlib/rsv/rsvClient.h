#pragma once

#include "batchlib/rsv/rsvEntry.h"

// The reservation requests of the client library: add (45), remove (46),
// modify (125) and list (47) through the master daemon, each checked here
// first so a bad request costs no traffic; and the pre- and post-command
// option string of a reservation.

struct addRsvRequest;
struct modRsvRequest;
struct rsvInfoEnt;

// The id buffer of vyq_rsvAdd holds this many bytes; a longer id is cut.
enum { RSV_ID_BUFFER = 1024 };
// A description travels with at most this many characters.
enum { RSV_DESCRIPTION_MAX = 512 };

// The call releases the request's description (text2, the caller's malloc'd
// text) in every case and leaves the field null.
int vyq_rsvAdd(struct addRsvRequest* request, char* rsvId);
int vyq_rsvRemove(const char* rsvId);
int vyq_rsvModify(struct modRsvRequest* request);
struct rsvInfoEnt* vyq_rsvInfo(const char* rsvId, int* count);

int RsvExecCmd_parse(const char* text, struct rsvExecInfo** out);
struct rsvExecInfo* RsvExecCmd_dup(const struct rsvExecInfo* info);
int RsvExecCmd_free(struct rsvExecInfo** info);
const char* RsvAddReq_toString(const struct addRsvRequest* request);
int RsvName_compare(const void* a, const void* b);
