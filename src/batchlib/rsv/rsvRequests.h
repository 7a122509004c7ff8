#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/rsv/rsvEntry.h"
#include "batchlib/xdr/xdrConventions.h"

// The requests that add, modify and remove an advance reservation, and the
// commands that run around its window.

// The header flag that says the add request carries its parameter list (a
// version-34 peer; from 35 on the list always travels).
enum { RSV_HDR_PARAMS = 1 };

// A new parameter list with no entries and an empty text: 1, or 0 when
// memory runs out.
int newEmptyRsvParams_(struct paramList** params);
// Releases the list's entries and the list, and clears the pointer.
void releaseRsvParams_(struct paramList** params);
// Whether a reservation record's parameter list is on the wire: always
// from 35, at 34 when the header's flag says so (the encoder sets it),
// never before.
bool rsvParamsTravel_(XDR* xdrs, struct VYRHeader* hdr, int version);

typedef struct addRsvRequest {
    int options;
    char* name;
    int procRange[2];
    int numAskedHosts;
    char** askedHosts;
    char* text1;
    char* timeWindow;
    char* text2;
    char* rsvName;
    char* text3;
    struct paramList* PKVPs;
    // The pre- and post-commands the caller parsed (RsvExecCmd_parse), the
    // caller's own. Not on the wire: the add and modify requests have no
    // field for them, so the client refuses a request that carries them.
    struct rsvExecInfo* execCmd;
} addRsvRequest;
// Texts 2 and the reservation name from version 20 (an older sender's leave
// the record's as they were), text 3 from 30 (older: empty); the parameter
// list as the header's version and flag say (otherwise an empty one).
int xdr_addRsvRequest(XDR* xdrs, struct addRsvRequest* req, struct VYRHeader* hdr);
unsigned xdrsize_addRsvRequest(const struct addRsvRequest* req);

typedef struct rmRsvRequest {
    char* rsvId;
} rmRsvRequest;
int xdr_rmRsvRequest(XDR* xdrs, struct rmRsvRequest* req, struct VYRHeader* hdr);
unsigned xdrsize_rmRsvRequest(const struct rmRsvRequest* req);

// A null record, or one without a command, travels as the count 0 and
// decodes to null. Free mode releases the record through freeRsvAllocList.
int xdr_rsvExecInfo(XDR* xdrs, struct rsvExecInfo** info, struct VYRHeader* hdr);
unsigned xdrsize_rsvExecInfo(const struct rsvExecInfo* info);

// A reservation's new settings: its id and a second text in one framed part,
// the add request in another.
typedef struct modRsvRequest {
    char* rsvId;
    struct addRsvRequest add;
    char* text2;
} modRsvRequest;
int xdr_modRsvRequestTexts(XDR* xdrs, struct modRsvRequest* req, struct VYRHeader* hdr);
int xdr_modRsvRequest(XDR* xdrs, struct modRsvRequest* req, struct VYRHeader* hdr);
unsigned xdrsize_modRsvRequest(const struct modRsvRequest* req);
