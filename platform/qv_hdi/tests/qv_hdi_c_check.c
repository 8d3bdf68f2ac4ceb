/* The public header compiles as C, with its layout checks. */
#include <qv_hdi/qv_hdi.h>

int qv_hdi_c_check_status_size(void) { return (int)sizeof(qv_hdi_av_status_s); }
