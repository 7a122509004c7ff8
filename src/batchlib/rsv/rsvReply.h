#pragma once

#include "batchlib/rsv/rsvEntry.h"

// The reply to a reservation query, filled from a time table, and the finish
// record a reservation leaves in the event log.

struct rsvInfoEnt;
struct rsvInfoReply;
struct eventAdrsvFinishRec;

// The reply's entry fields as the planner fills them: text1 the id, text2
// the owners joined by ":", text3 the window, names the disabled dates,
// text4 the description, number the state, text5 the next instance, text6
// the creator; per host, hostNumber1 the processors, hostNumber2 the slot
// limit, reserved and used the slots, further the places of the jobs.
int RsvTimeTbl_ToRsvInfoReply(RsvTimeTbl* table, struct rsvInfoReply* reply);
int fillRsvFinishLog(struct eventAdrsvFinishRec* record, RsvTimeTbl* table, const char* rsvId);
void RsvInfoEnt_destroy(struct rsvInfoEnt* entry);
void RsvInfoReply_free(struct rsvInfoReply* reply);
