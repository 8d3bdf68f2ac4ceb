#pragma once
// Buffers that held key material are wiped before they go back to the heap,
// so no key bytes linger in freed memory. Used by the ZCA, CRYPTO and DSC
// commands; each call works on buffers of its own command.
#include <oxa_hal/oxa_hal.h>
#include <stdlib.h>
#include <string.h>

namespace hidloxa {

inline void wipeAndFree(void* p, size_t n) {
  if (p && n) explicit_bzero(p, n);
  free(p);
}

// Frees the data of a received dki (its capacity is `size` as allocated by
// the receiving codec) after wiping it, and empties the record.
inline void wipeAndFreeDki(dki_buffer_t* b, size_t capacity) {
  wipeAndFree(b->p_data, capacity);
  b->p_data = nullptr;
  b->size = 0;
  b->data_len = 0;
}

}  // namespace hidloxa
