// Stand-in for a site's master-name plug-in (libvyqmname.so): answers the
// name in WK_SIM_MNAME, or null when it is unset, as a plug-in that does not
// know the master.
#include <stdlib.h>

extern "C" const char* vyq_get_master_name(void) {
    return getenv("WK_SIM_MNAME");
}
