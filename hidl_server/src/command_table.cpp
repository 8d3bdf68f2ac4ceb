#include <hidloxa/command_table.h>

#include <string>

namespace hidloxa {

uint32_t acknowledge(CommandContext& c, const char* what) {
  HIDLOXA_TRACE_AS(TRACES_LEVEL_WARN, c.layer, c.method, "'%s' ignored since managed HIDL server side...", what);
  return 0;
}

uint32_t writeReplyDki(CommandContext& c, dki_buffer_t* buffer) {
  uint32_t status = 0;
  if (buffer->data_len > buffer->size) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method,
                     "Buffer overflow! input buffer max size (%u) is smaller than output data size (%u)!",
                     buffer->size, buffer->data_len);
    buffer->data_len = 0;
    status = 1;
  }
  hidloxa_utils_serializeDKIBuffer(buffer, c.out);
  return status;
}

uint32_t dispatchCommand(const CommandTable& table, CmdReader& in, CmdWriter& out) {
  int32_t cmd = in.readInt32();
  HIDLOXA_TRACE_AS(TRACES_LEVEL_VERBOSE, table.layer, table.method, "step in... cmd = %d", cmd);
  for (size_t i = 0; i < table.count; ++i) {
    const CommandRow& row = table.rows[i];
    if (row.cmd != cmd) continue;
    CommandContext c{in, out, table.layer, table.method};
    uint32_t status = row.run(c, row);
    return status;
  }
  std::string fmt = std::string("[%d - %s()] ") + table.unknownText;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  hidloxa_traces_log(TRACES_LEVEL_ERROR, table.layer, fmt.c_str(), __LINE__, table.method, cmd);
#pragma GCC diagnostic pop
  out = CmdWriter();
  return 1;
}

}  // namespace hidloxa
