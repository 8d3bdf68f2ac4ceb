#pragma once
// Test-only controls of libqv_dmd.
#include <qv_dmd/qv_dmd_fe_io.h>

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the frontend device access (NULL: back to the system's). The
// table must stay valid while the driver may use it.
void qv_dmd_set_fe_io_for_testing(const qv_dmd_fe_io_s* io);

#ifdef __cplusplus
}
#endif
