#include "service/WKAlarmManagerService.h"

WKAlarmManagerService::WKAlarmManagerService() {
    m_dispatcher.registerMethod(&m_getAlarms);
}

void WKAlarmManagerService::processRequest(Ref<WKRequestImpl> request,
                                           Ref<WKResponseImpl> response) {
    m_dispatcher.invoke(request, response);
}
