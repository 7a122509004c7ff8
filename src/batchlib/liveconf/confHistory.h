#pragma once

#include <stdio.h>

#include "batchlib/liveconf/confHistRec.h"

// Reads the next record of an open live reconfiguration history file,
// skipping "#" comment lines. Every call counts one line in *lineNum and
// hands the caller a new zeroed message buffer (VY_CONF_MSG_SIZE bytes) in
// *msg, null only when it could not be had; the caller frees it. A refused
// line's reason is in that buffer ("Offset[position:length]: field").
// Returns the new record (release it with freeVqconfHistRec, then free it),
// or null with vyqerrno: 47 end of file, 46 bad format, 55 no memory.
// Reads through the shared line buffer and sets eventLineStart: one reader
// at a time, and not beside an event-log reader.
struct vqconfHistRec* vyq_getVqconfHistRec(FILE* file, int* lineNum, char** msg);
