#pragma once
// URL parsing of the injector: the scheme, then the group address and port
// of a network URL or the path of a file URL.
#include "inject_slot.h"

namespace portting {
namespace inject {

// Fills `url_type`, `file_name`, `port` and `is_change` of the slot from
// `url`. Answers false when the URL cannot be served at all (a path longer
// than the slot can hold, an address byte above 255 or a port above 65535);
// the start then fails at once.
bool urlGetMessage(inject_stream_t* p_inj, const char* url);

}  // namespace inject
}  // namespace portting
