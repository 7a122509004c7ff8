#pragma once

struct submitReq;

// The room a job submission request takes encoded, long-string list and its
// entries included: never below what the request's coder writes.
unsigned xdrsize_submitReq(const struct submitReq* req);
