/*
 * Routes a delivered WKJobEvent to onJob() through an entry table that ends with a null pair and
 * is chained to WKSubscriber's own table.
 */
#include "BatchTestSupport.h"

#include "event/WKEventRouter.h"

namespace batchtest {

namespace {
WKEventRouter<JobEventRecorder, WKJobEvent> g_jobRouter(&JobEventRecorder::onJob);
const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_jobRouter},
                                         {nullptr, nullptr}};
}  // namespace

const WKEventRoutingTable JobEventRecorder::routingTable = {&WKSubscriber::routingTable, g_entries};

}  // namespace batchtest
