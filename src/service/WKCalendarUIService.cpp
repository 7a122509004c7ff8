#include "service/WKCalendarUIService.h"

#include <syslog.h>

#include "common/logMessage.h"

WKCalendarUIService::WKCalendarUIService() {
    m_dispatcher.registerMethod(&m_getDaysFromCalendar);
    m_dispatcher.registerMethod(&m_getDaysFromExpr);
}

void WKCalendarUIService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKCalendarUIService.cpp", LOG_DEBUG, "WKCalendarUIService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}
