/* The HAL core header is C: the host links this unit, built by the C compiler. */
#include <oxa_hal/oxa_hal.h>

int oxahal_c_check(void) {
  svcpipe_input_t in = {{0}};
  dki_buffer_t buf = {0, 0, 0};
  STATUS r = SVCPIPE_HAL_Connects(&in, 0, 0, 0);
  return (int)r + (int)sizeof(in) + (int)buf.size + OXAHAL_WIRE_SIZE_svcpipe_chid_t;
}
