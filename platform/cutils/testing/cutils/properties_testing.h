#pragma once
// Test-only: use another property directory in this process (NULL: back to
// STB_PROPERTY_DIR or the default).
#ifdef __cplusplus
extern "C" {
#endif
void property_set_dir_for_testing(const char* dir);
#ifdef __cplusplus
}
#endif
