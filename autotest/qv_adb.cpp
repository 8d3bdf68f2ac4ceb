#include "qv_adb.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <android-base/properties.h>
#include <stbroot/root.h>

#include <cstring>
#include <iostream>

#include "qv_log.h"
#include "qv_misc.h"
#include "qv_security.h"

namespace velmorra::autotest::adb {

namespace {

using logger::error;
using logger::verbose;

constexpr mode_t kFileMode = 0660;
constexpr const char* kOtgProperty = "ro.boot.otg_device";

// Transfers up to size bytes; the count moved (a failure ends it early).
template <class Buffer, class Op>
size_t transfer(int fd, Buffer* buffer, size_t size, Op op) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = op(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t writeAll(int fd, const uint8_t* data, size_t size) {
  return transfer(fd, data, size, [](int f, const uint8_t* p, size_t n) { return ::write(f, p, n); });
}

size_t readAll(int fd, uint8_t* data, size_t size) {
  return transfer(fd, data, size, [](int f, uint8_t* p, size_t n) { return ::read(f, p, n); });
}

int openMisc() {
  std::string device = misc::devicePath();
  if (device.empty()) return -1;
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int createFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
}

}  // namespace

const char* const Adb::kAutotestEnableProperty = "ro.vendor.autotest.enable";
const char* const Adb::kFactoryKeyFile = "/mnt/qv_autotest/adb_keys";
const char* const Adb::kAdbdKeyFile = "/data/misc/adb/adb_keys";
const char* const Adb::kUsbConfigProperty = "persist.sys.usb.config";

Adb::Adb() : Module("qv_adb"), key(new AdbKey()) {
  verbose << "new velmorra::autotest::adb::Adb()" << Log::endl;
  int rc = addModule(this);
  if (rc != 0) {
    error << "add Adb failed" << Log::endl;
    throw Module::Error(rc);
  }
}

Adb::~Adb() = default;

int Adb::readMisc(void* buffer, size_t size, off_t offset) {
  if (buffer == nullptr || size == 0) return WRONG_USE;
  int fd = openMisc();
  if (fd < 0) return WRONG_USE;
  if (lseek(fd, offset, SEEK_SET) != offset) {
    error << "lseek misc failed" << Log::endl;
    close(fd);
    return IO_FAILED;
  }
  size_t n = readAll(fd, static_cast<uint8_t*>(buffer), size);
  close(fd);
  return int(n);
}

int Adb::writeMisc(const void* buffer, size_t size, off_t offset) {
  if (buffer == nullptr || size == 0) return WRONG_USE;
  int fd = openMisc();
  if (fd < 0) return WRONG_USE;
  if (lseek(fd, offset, SEEK_SET) != offset) {
    error << "lseek misc failed" << Log::endl;
    close(fd);
    return IO_FAILED;
  }
  size_t n = writeAll(fd, static_cast<const uint8_t*>(buffer), size);
  fsync(fd);
  close(fd);
  return int(n);
}

int Adb::runCommand(int argc, char** argv) {
  int rc = WRONG_USE;
  if (argc >= 2) {
    verbose << "velmorra::autotest::adb::Adb::runCommand(" << argv[1] << ")" << Log::endl;
    const std::string command = argv[1];
    const char* argument = argc >= 3 ? argv[2] : nullptr;
    if (command == "read") {
      if (argument) rc = readToFile(argument);
    } else if (command == "write") {
      if (argument) rc = writeFromFile(argument);
    } else if (command == "erase") {
      rc = key->erase();
    } else if (command == "check") {
      if (argument && strcmp(argument, "key") == 0) {
        rc = checkKey();
      } else if (argument && strcmp(argument, "service") == 0) {
        rc = checkService();
      }
    } else if (command == "dump") {
      rc = key->dump();
    }
  }
  if (rc == WRONG_USE) {
    help();
    return WRONG_USE;
  }
  return rc;
}

int Adb::readToFile(const std::string& path) {
  int fd = createFile(path);
  if (fd < 1) {
    if (fd == 0) close(fd);
    error << "open " << path << " failed" << Log::endl;
    return IO_FAILED;
  }
  std::vector<uint8_t> image;
  int rc = key->read(image, false);
  if (rc != 0) {
    error << "readKeyImage failed" << Log::endl;
    close(fd);
    return rc;
  }
  if (writeAll(fd, image.data(), image.size()) == image.size()) {
    fsync(fd);
    rc = OK;
  } else {
    error << "write key to " << path << " failed" << Log::endl;
    rc = IO_FAILED;
  }
  close(fd);
  return rc;
}

int Adb::writeFromFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 1) {
    if (fd == 0) close(fd);
    error << "open " << path << " failed" << Log::endl;
    return IO_FAILED;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error << "fstat " << path << " failed" << Log::endl;
    close(fd);
    return IO_FAILED;
  }
  if (st.st_size > off_t(misc::kAdbKeyImageArea)) {
    error << "key file length " << (long long)st.st_size << " error!expect <="
          << int(misc::kAdbKeyImageArea) << Log::endl;
    close(fd);
    return CHECK_FAILED;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  if (readAll(fd, bytes.data(), bytes.size()) != bytes.size()) {
    error << "read " << path << "failed" << Log::endl;
    close(fd);
    return IO_FAILED;
  }
  int rc = key->write(bytes);
  close(fd);
  if (rc != 0) {
    error << "writeKey failed" << Log::endl;
    return rc;
  }
  return OK;
}

bool Adb::isEnable() {
  std::string otg = android::base::GetProperty(kOtgProperty, "");
  if (otg.empty() || otg[0] != '1') return false;
  android::sp<security::bootloader::Backdoor> backdoor;
  try {
    backdoor = new security::bootloader::Backdoor();
  } catch (security::Module::Error) {
    error << "new velmorra::security::bootloader::Backdoor() fail" << Log::endl;
    return false;
  }
  return (backdoor->usage() & security::bootloader::FASTBOOT) != 0;
}

int Adb::checkKey() {
  verbose << "Adb::checkKey" << Log::endl;
  const std::string path = stb::rootedPath(kFactoryKeyFile);
  unlink(path.c_str());
  if (!isEnable()) {
    error << "mustn't enable adbd service" << Log::endl;
    return CHECK_FAILED;
  }
  std::vector<uint8_t> text;
  int rc = key->read(text, true);
  if (rc != 0) {
    error << "read adb pub key from misc failed" << Log::endl;
    return rc;
  }
  int fd = createFile(path);
  if (fd < 1) {
    if (fd == 0) close(fd);
    error << "Adb::checkKey:open " << kFactoryKeyFile << " failed" << Log::endl;
    return IO_FAILED;
  }
  if (writeAll(fd, text.data(), text.size()) != text.size()) {
    error << "write " << kFactoryKeyFile << " failed" << Log::endl;
    close(fd);
    return IO_FAILED;
  }
  fsync(fd);
  rc = OK;
  if (!android::base::SetProperty(kAutotestEnableProperty, "true")) {
    error << "setprop " << kAutotestEnableProperty << " failed" << Log::endl;
    rc = CHECK_FAILED;
  }
  close(fd);
  return rc;
}

int Adb::checkService() {
  verbose << "Adb::checkService" << Log::endl;
  if (!isEnable()) {
    error << "mustn't enable adbd service" << Log::endl;
    return CHECK_FAILED;
  }
  std::vector<uint8_t> text;
  int rc = key->read(text, true);
  if (rc != 0) {
    error << "read adb pub key from misc failed" << Log::endl;
    return rc;
  }
  if (!isExist(kAdbdKeyFile, text)) {
    int fd = createFile(stb::rootedPath(kAdbdKeyFile));
    if (fd < 1) {
      if (fd == 0) close(fd);
      error << "checkService:open " << kAdbdKeyFile << " failed" << Log::endl;
      return IO_FAILED;
    }
    if (writeAll(fd, text.data(), text.size()) != text.size()) {
      error << "write " << kAdbdKeyFile << " failed" << Log::endl;
      close(fd);
      return IO_FAILED;
    }
    fsync(fd);
    close(fd);
  }
  if (!android::base::SetProperty(kUsbConfigProperty, "adb")) {
    error << "setprop " << kUsbConfigProperty << " failed" << Log::endl;
    return CHECK_FAILED;
  }
  return OK;
}

bool Adb::isExist(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || path.empty()) return false;
  const std::string rooted = stb::rootedPath(path);
  if (access(rooted.c_str(), F_OK) != 0) return false;
  int fd = open(rooted.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd <= 0) {
    if (fd == 0) close(fd);
    error << "isExist:open " << path << " failed" << Log::endl;
    return false;
  }
  bool same = false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error << "fstat " << path << "failed" << Log::endl;
  } else {
    std::vector<uint8_t> content(size_t(st.st_size));
    if (readAll(fd, content.data(), content.size()) != content.size()) {
      error << "read " << path << "failed" << Log::endl;
    } else {
      // Equal bytes, not merely an equal size and checksum.
      same = content == bytes;
    }
  }
  close(fd);
  return same;
}

void Adb::help() {
  static const char* const kLines[] = {
      " read <output file>",
      "   read adb key image from misc,save it to output file",
      " write <key file>",
      "   read adb key image from key file,check and write it to misc",
      " erase",
      "   erase adb key image in misc",
      " check key",
      "   check adb key image in misc,and save it to /data/qv_autotest/adb_keys",
      " check service",
      "   check adb key image in misc,decide whether enable adbd service",
      " dump",
  };
  std::cout << name << " usage:" << '\n';
  for (const char* line : kLines) std::cout << "  -" << name << line << '\n';
  std::cout << std::flush;
}

}  // namespace velmorra::autotest::adb
