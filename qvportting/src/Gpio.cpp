// The GPIO commands: set or read one pin, opening the pin for the access and
// closing it after, also when the access failed. Only the pins of the allow-list are opened.
#define PORTTING_UNIT "Gpio.cpp"
#include "portting_log.h"

#include <stdint.h>

#include <mutex>
#include <vector>

#include <qv_hdi/qv_hdi.h>
#include <qv_os/qv_os.h>

#include "gpio_pins.h"
#include "request.h"

#ifndef QV_PORTTING_GPIO_PINS
#define QV_PORTTING_GPIO_PINS
#endif

namespace {

constexpr uint32_t PIO_DIRECTION_WRITE = 1;
constexpr uint32_t PIO_DIRECTION_READ = 2;
// The value a read answers when the pin could not be read.
constexpr qv_hdi_pio_level_t PIO_LEVEL_UNREAD = 1;

}  // namespace

namespace portting {
namespace {

const std::vector<uint32_t>& builtPins() {
  static const std::vector<uint32_t> pins = {QV_PORTTING_GPIO_PINS};
  return pins;
}

// Guards `g_pins`; a leaf lock, held only to copy or search the list.
std::mutex g_pins_mu;
std::vector<uint32_t>* g_pins = nullptr;  // null: the build's list

}  // namespace

bool gpio_pin_allowed(uint32_t pin) {
  std::lock_guard<std::mutex> l(g_pins_mu);
  for (uint32_t p : g_pins != nullptr ? *g_pins : builtPins()) {
    if (p == pin) return true;
  }
  return false;
}

void replaceGpioPins(const std::vector<uint32_t>& pins) {
  auto* fresh = new std::vector<uint32_t>(pins);
  std::vector<uint32_t>* old;
  {
    std::lock_guard<std::mutex> l(g_pins_mu);
    old = g_pins;
    g_pins = fresh;
  }
  delete old;
}

void restoreBuiltGpioPins() {
  std::vector<uint32_t>* old;
  {
    std::lock_guard<std::mutex> l(g_pins_mu);
    old = g_pins;
    g_pins = nullptr;
  }
  delete old;
}

}  // namespace portting

void GpioExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  (void)client;
  using portting::gpio_pin_allowed;
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  portting::RequestReader rd(request);

  switch (cmd) {
    case HIDL_COMMAND_GPIO_SET:
    case HIDL_COMMAND_GPIO_GET: {
      const bool is_set = cmd == HIDL_COMMAND_GPIO_SET;
      const uint32_t pin = rd.u32();
      qv_hdi_pio_level_t val = is_set ? rd.u32() : PIO_LEVEL_UNREAD;
      uint32_t pio_handle = 0;
      qv_hdi_pio_open_params_s pio_open_param = {0, pin, is_set ? PIO_DIRECTION_WRITE : PIO_DIRECTION_READ};
      qv_hdi_close_params_s pio_close_param = {0};
      bool ok = false;
      bool opened = false;  // the pin is open and not yet closed
      do {
        CHECK_BREAK(gpio_pin_allowed(pin));
        CHECK_BREAK(QV_SUCCESS == qv_hdi_pio_bit_open(&pio_handle, &pio_open_param));
        opened = true;
        if (is_set) {
          CHECK_BREAK(QV_SUCCESS == qv_hdi_pio_write_bit(pio_handle, (qv_hdi_pio_level_t)val));
        } else {
          CHECK_BREAK(QV_SUCCESS == qv_hdi_pio_read_bit(pio_handle, &val));
        }
        opened = false;
        CHECK_BREAK(QV_SUCCESS == qv_hdi_pio_bit_close(pio_handle, &pio_close_param));
        ok = true;
      } while (0);
      // A failed access still closes the pin: the client holds no handle to
      // close it with.
      if (opened) CHECK_PRINT(QV_SUCCESS == qv_hdi_pio_bit_close(pio_handle, &pio_close_param));
      portting::ReplyWriter out(reply);
      out.status(ok);
      if (!is_set) out.u32(val);
      break;
    }

    default:
      // HIDL_COMMAND_GPIO_MIN and HIDL_COMMAND_GPIO_MAX: no case, nothing
      // read, an empty reply.
      break;
  }
  P_EXIT();
}
