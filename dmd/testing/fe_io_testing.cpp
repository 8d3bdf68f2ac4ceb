// Test control of the frontend device access; linked only into tests.
#include <qv_dmd/qv_dmd_testing.h>

#include "soc_sat_internal.h"

extern "C" void qv_dmd_set_fe_io_for_testing(const qv_dmd_fe_io_s* io) { soc_set_fe_io(io); }
