#pragma once

#include <functional>
#include <list>
#include <string>

#include "common/Ref.h"
#include "exception/WKItemLinks.h"
#include "flow/WKEventDef.h"
#include "instance/WKEventState.h"

// What the exception generators read alike from an item's
// awaited events when it is registered: the calendar times it waits for
// (watched for Misschedule), and the jobs it follows through a "link" (whose
// Misschedule it inherits). Each linked job is entered once for the item in
// links (linked job to item), however often the item is registered again (a
// release, a definition update), so that each Misschedule reaches it once;
// linked(job) is told of every link, new or not. The calendar times in the
// order of the list.
std::list<Ref<WKEventDef>> noteLinkedDependencies(
    const WKEventStateList& dependencies, const std::string& item, WKItemLinks& links,
    const std::function<void(const std::string& job)>& linked);
