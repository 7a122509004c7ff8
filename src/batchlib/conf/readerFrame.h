#pragma once

#include "batchlib/base/confPreproc.h"

// What the users, hosts, parameters and queues readers share of their frame.

// Back to the file's first line, so that a handle read once can be read
// again; a null handle is ignored.
void rewindConfHandle(confHandle* handle);
