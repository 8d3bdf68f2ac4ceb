#pragma once
// Bootloader key block of the misc partition and its usage mask.
#include <utils/RefBase.h>

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace velmorra::security {

// Second module base of the tool, with a registry of its own (nothing reads
// it).
class Module : public android::RefBase {
 public:
  enum Error : int32_t {
    OK = 0,
    BAD_ARGUMENT = -3,
  };

  explicit Module(std::string name) : name(std::move(name)) {}
  ~Module() override = default;

  virtual int runCommand(int argc, char** argv) = 0;
  virtual void help() = 0;

  // -3 for a null module; otherwise the entry for its name is set (replaced).
  static int addModule(const android::sp<Module>& module);

  std::string name;
};

namespace bootloader {

// Usage bits of the bootloader key.
enum Usage : uint8_t {
  COPY_KEY = 1 << 0,
  FASTBOOT = 1 << 1,
  BURNING = 1 << 2,
  UPDATE = 1 << 3,
  DOWNGRADE = 1 << 4,
  AUTOSCRIPT = 1 << 5,
  RECOVERY = 1 << 6,
  CONSOLE = 1 << 7,
};

constexpr size_t kKeyBlockSize = 512;
constexpr size_t kUsageOffset = 480;

// A parsed public key in the AVB layout: words least significant first.
struct IAvbKey {
  uint32_t len = 0;  // words of n
  uint32_t n0inv = 0;
  std::vector<uint32_t> n;
  std::vector<uint32_t> rr;
};

// Montgomery product c = a*b/R mod n over len-word numbers; the result may
// still need one subtraction of n. c must not alias a or b.
void montMul(const IAvbKey* key, uint32_t* c, const uint32_t* a, const uint32_t* b);

// The 8-bit usage mask of the four usage bytes b0..b3.
uint8_t usageMask(const uint8_t* usageBytes);

// True when the plaintext (512 bytes) starts with the PKCS #1 v1.5 block-type-1
// padding that ends right before the usage bytes: 00 01, 477 bytes FF, 00.
bool hasSignaturePadding(const uint8_t* plaintext);

class Backdoor : public security::Module {
 public:
  // Registers itself as "qv_authkey"; throws Module::Error when that fails.
  Backdoor();
  ~Backdoor() override = default;

  // The key block has no commands of its own.
  int runCommand(int argc, char** argv) override;
  void help() override;

  // Bytes read, -3 for a null buffer, a zero size, no misc device or a failed
  // open, -1 when the seek fails.
  static int readMisc(void* buffer, size_t size, off_t offset);
  // 512 when the magic and the key block were read, -3 for a null buffer or a
  // size below 512, -1 otherwise.
  static int readKey(uint8_t* buffer, size_t size);
  // The usage mask of a valid, properly padded key block; 0 otherwise.
  int usage();

  class AvbRsa {
   public:
    // 0 with the first key-size bytes of data replaced by data^65537 mod n;
    // -3 for a null pointer, a zero length or data shorter than the key;
    // -1 for a key that does not parse or when memory runs out.
    static int decryptKey(const uint8_t* key, size_t keyLength, uint8_t* data, size_t dataLength);
  };
};

}  // namespace bootloader
}  // namespace velmorra::security
