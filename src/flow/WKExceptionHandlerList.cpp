/*
 * Copies a handler list in order, cloning the event definitions; the handlers are copy-constructed
 * and so share their alarm jobs.
 */
#include "flow/WKExceptionHandlerList.h"

WKExceptionHandlerList cloneExceptionHandlers(const WKExceptionHandlerList& handlers) {
    WKExceptionHandlerList copy;
    for (const WKExceptionHandlerPair& pair : handlers) {
        Ref<WKEventDef> definition =
            pair.first != nullptr ? pair.first->clone() : Ref<WKEventDef>();
        copy.emplace_back(definition, pair.second);
    }
    return copy;
}
