#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/affinityData.h"
#include "batchlib/xdr/xdrConventions.h"

// The wire form of a job's affinity allocation, one resource requirement at
// a time: requirement, host, task, subtask and processor unit, each level
// with its own coder and every nested element framed. Unlike most coders of
// the family these log every failure, and free mode only releases the host
// names: the tree is released by the calls layer's free routines. Decode
// allocates every level's array, even for a count of 0, once the count fits
// in the bytes left; a level whose element fails releases its elements and
// its array, so a failed decode leaves nothing behind.

// A null requirement travels as one int 0 (decode reads and drops it). A
// host count of 0 ends the requirement: no type code and no integer follow.
int xdr_affinityAlloc4ResreqData(XDR* xdrs, struct affinityResReqData* resReq,
                                 struct VYRHeader* hdr);
// Host name, task count, value, then the tasks.
int xdr_affinityAlloc4HostData(XDR* xdrs, struct affinityAlloc4HostData* host,
                               struct VYRHeader* hdr);
// Task id, subtask count, then the subtasks.
int xdr_affinityAlloc4TaskData(XDR* xdrs, struct affinityAlloc4TaskData* task,
                               struct VYRHeader* hdr);
// Type code, exclusive type code, value, unit list count, then the units.
int xdr_affinityAlloc4SubtaskData(XDR* xdrs, struct affinityAlloc4SubtaskData* subtask,
                                  struct VYRHeader* hdr);
// The id count, then each id as an unsigned short in a frame of its own (8
// bytes an id).
int xdr_affinityAlloc4PU(XDR* xdrs, struct affinityAlloc4PU* unit, struct VYRHeader* hdr);

// 28 + 36 a host + per host t(name) + 36 a task + per task 28 a subtask +
// per subtask 20 a unit list + per unit list 8 an id, t(s) being P(s) + 8;
// 0 for a null requirement.
unsigned int xdrsize_affinityAlloc4ResreqData(const struct affinityResReqData* resReq);
