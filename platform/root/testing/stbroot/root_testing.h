#pragma once
// Test-only: replace the settable root for this process (NULL restores the
// build setting).
#ifdef __cplusplus
extern "C" {
#endif
void stb_root_set_for_testing(const char* root);
#ifdef __cplusplus
}
#endif
