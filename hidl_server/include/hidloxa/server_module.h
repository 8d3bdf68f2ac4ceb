#pragma once
// Base of the seven service objects: the life cycle they share. init() and
// term() run on the main thread at start and on the binder thread at a reset.
namespace vendor::orvane::hal::hidloxa {

class server_module {
 public:
  virtual void init() = 0;
  virtual void term() = 0;
  virtual ~server_module() = default;
};

}  // namespace vendor::orvane::hal::hidloxa
