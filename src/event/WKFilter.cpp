#include "event/WKFilter.h"

#include "event/WKEventDef.h"

std::string WKFilter::getName() const {
    return "JobDone";
}
