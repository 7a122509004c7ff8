/*
 * Defines the process-wide change counter, which starts at 1.
 */
#include "flow/WKDefinitionRevision.h"

std::atomic<uint64_t> WKDefinitionRevision::s_revision{1};
