#pragma once
// Test-only scripting of the key-provisioning stand-in.
#include <cstdint>
#include <string>
#include <vector>

namespace stb::provision {

struct Call {
  std::string op;  // "store", "query", "delete"
  uint32_t a = 0, b = 0, type = 0;
  std::vector<uint8_t> data;
};

void reset();                                       // no keys, no faults, empty log
void setLocation(uint32_t type, uint32_t location);  // where a stored type lands (default TEE 0x80000000)
void failNext(const std::string& op, uint32_t type, int code);  // next op on type answers code
std::vector<Call> calls();
bool stored(uint32_t type, std::vector<uint8_t>* package = nullptr);

}  // namespace stb::provision
