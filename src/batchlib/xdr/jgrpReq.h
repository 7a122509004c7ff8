#pragma once

#include <rpc/xdr.h>
#include <time.h>

#include "batchlib/comm/describedStruct.h"
#include "batchlib/xdr/xdrConventions.h"

// A job group request. Wire: time, integer 1, texts 1 to 4, from version 8
// integer 2, text 5 (a new empty text from a sender below 17), from 19
// integer 3 (-1 before), and at 34 or later with header bit 0x1 the
// described extension naming the group's new owner.
enum { JGRP_EXT_FLAG = 0x1 };
typedef struct jgrpReq {
    char* text1;
    char* text4;
    char* text2;
    char* text3;
    char* text5;
    time_t time;
    int integer1;
    int integer2;
    int integer3;
    // Not carried; decode sets 0.
    int working;
    struct _jgrpReqExt_t ext;
} jgrpReq;
// Free releases the five texts and the extension.
int xdr_jgrpReq(XDR* xdrs, struct jgrpReq* req, struct VYRHeader* hdr);
int xdrsize_jgrpReqExt(struct _jgrpReqExt_t* ext);
void freeJgrpReqExt(struct _jgrpReqExt_t* ext);
