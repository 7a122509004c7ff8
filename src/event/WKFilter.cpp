/*
 * Gives filters a fixed label and, by default, no item index.
 */
#include "event/WKFilter.h"

#include "flow/WKEventDef.h"

std::string WKFilter::getName() const {
    return "JobDone";
}

bool WKFilter::getIndexName(std::string&) const {
    return false;
}
