#include "event/WKFilter.h"

#include "event/WKEventDef.h"

std::string WKFilter::getName() const {
    return "JobDone";
}

bool WKFilter::getIndexName(std::string&) const {
    return false;
}
