#pragma once

// The line a refused request of a pack shows: the offending item (queue,
// host, limit, calendar, ... chosen by the current vyqerrno from the request
// and the master's answer), ": " and the message, on standard error without a
// line end; the caller completes the line. The message alone when there is no
// item.

struct jobSubReq;
struct submitVqmReply;

void printSubmitError(const struct jobSubReq* req, const struct submitVqmReply* answer);
