#pragma once

#include <array>

struct submitReq;

// The request's main texts, in the order the digest takes them: all its
// single texts but extsched (which carries the digest) and the ones added
// after the digest was defined. The request's size counts them too.
using submitMainTexts_ = std::array<const char*, 29>;
submitMainTexts_ submitMainTexts(const struct submitReq* req);

// The room a job submission request takes encoded, long-string list and its
// entries included: never below what the request's coder writes.
unsigned xdrsize_submitReq(const struct submitReq* req);
