#pragma once
// Reply side of a dki the server allocated for the HAL core to fill.
#include <hidloxa/command_table.h>

namespace hidloxa {

// A buffer the server received (capacity = the `size` it allocated, data =
// its own allocation). After the HAL core call the header may say anything:
// data_len is checked against both the header's size and the capacity
// really allocated (overflow: the ERROR trace, data_len 0, result 1), and
// the data always comes from the server's own allocation.
struct OwnedDki {
  dki_buffer_t buf{};
  uint32_t capacity = 0;
  void* data = nullptr;

  // After a successful receive.
  void adopt() {
    capacity = buf.size;
    data = buf.p_data;
  }
  // Before the reply: the overflow check (1 on overflow).
  uint32_t check(CommandContext& c) {
    buf.p_data = static_cast<decltype(buf.p_data)>(data);
    // The header never claims more than the server allocated.
    if (buf.size > capacity) buf.size = capacity;
    uint32_t limit = buf.size;
    if (buf.data_len > limit) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method,
                       "Buffer overflow! input buffer max size (%u) is smaller than output data size (%u)!", limit,
                       buf.data_len);
      buf.data_len = 0;
      return 1;
    }
    return 0;
  }
  ~OwnedDki() { free(data); }
};

}  // namespace hidloxa
