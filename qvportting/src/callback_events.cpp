// Event delivery: driver reports turned into event words and handed off to
// the subscribed clients' mailboxes; each client's delivery thread calls its
// callback (deliverEvent).
#define PORTTING_UNIT "Callback.cpp"
#include <stddef.h>
#include <string.h>

#include <memory>
#include <new>

#include <hidl/HidlSupport.h>

#include "client_registry.h"
#include "driver_callbacks.h"
#include "events.h"
#include "portting_log.h"

using android::hardware::hidl_vec;

extern "C" {
uint32_t arr_cb_enable[8] = {0, 0, 0, 0, 0, 0, 0, 0};
}

namespace portting {
namespace {

constexpr size_t kVideoBlockOffset = 188;  // in the AV status record

uint32_t wordAt(const uint8_t* block, size_t index) {
  uint32_t w;
  memcpy(&w, block + index * 4, sizeof(w));
  return w;
}

uint16_t halfAt(const uint8_t* block, size_t byte) {
  uint16_t h;
  memcpy(&h, block + byte, sizeof(h));
  return h;
}

// An event with copies of the words and bytes (the driver's memory is lent
// only for the call); null when it cannot be allocated.
EventPtr makeEvent(Event::Kind kind, const uint32_t* words, size_t count, const uint8_t* bytes, size_t length) {
  try {
    auto e = std::make_shared<Event>();
    e->kind = kind;
    e->words.assign(words, words + count);
    if (length != 0) e->data.assign(bytes, bytes + length);
    return e;
  } catch (const std::bad_alloc&) {
    P_LOGE("no memory for an event of %zu bytes", count * sizeof(uint32_t) + length);
    return nullptr;
  }
}

// Header of a demultiplexer data delivery: 8, record words 3, 1 (the
// channel), 4, 2.
void portting_dmx_event(const uint32_t header[5], const uint8_t* bytes, uint32_t length) {
  static_assert(offsetof(qv_hdi_av_status_s, m_video) == kVideoBlockOffset, "video block at byte 188");
  Subscribers subs;
  getClientCallback(&subs, HIDL_COMMAND_NOTIFY_DMX_CHANNEL_DATA, header[2]);
  if (subs.size() == 0) return;
  EventPtr event = makeEvent(Event::Kind::kDmx, header, 5, bytes, length);
  if (event != nullptr) subs.handOff(event);
}

// The error lines name the functions that hand the events off.
#define P_LOGE_FOR(function, text)                                                                          \
  __android_log_print(ANDROID_LOG_ERROR, PORTTING_LOG_TAG, "D[%s,%s,%d]:" text, PORTTING_UNIT, function, \
                      __LINE__)

void postVideo(uint32_t handle, uint32_t event, const uint8_t* video_block) {
  uint32_t words[3 + kVideoStatusWords] = {HIDL_COMMAND_NOTIFY_VIDEO_EVENT, handle, event};
  videoStatusWords(video_block, words + 3);
  portting_notify(words, 3 + kVideoStatusWords);
}

void postAudio(uint32_t handle, uint32_t event, const uint8_t* audio_block) {
  uint32_t words[3 + kAudioStatusWords] = {HIDL_COMMAND_NOTIFY_AUDIO_EVENT, handle, event};
  audioStatusWords(audio_block, words + 3);
  portting_notify(words, 3 + kAudioStatusWords);
}

}  // namespace

void videoStatusWords(const uint8_t* v, uint32_t out[13]) {
  static const size_t kWords[] = {0, 1, 4, 5, 6, 7, 14, 15, 16, 17, 18};
  size_t n = 0;
  for (size_t w : kWords) out[n++] = wordAt(v, w);
  out[n++] = halfAt(v, 76);
  out[n++] = halfAt(v, 78);
}

void audioStatusWords(const uint8_t* a, uint32_t out[15]) {
  size_t n = 0;
  for (size_t w = 0; w <= 9; ++w) out[n++] = wordAt(a, w);
  for (size_t w = 15; w <= 19; ++w) out[n++] = wordAt(a, w);
}

void deliverEvent(const Event& event, const CallbackRef& callback) {
  hidl_vec<uint32_t> words;
  words.setToExternal(const_cast<uint32_t*>(event.words.data()), event.words.size());
  if (event.kind == Event::Kind::kPost) {
    auto ret = callback->postEvent(words);
    if (!ret.isOk()) P_LOGE_FOR("portting_notify", "Notify callback error,please check Tvloom is die?");
  } else {
    hidl_vec<uint8_t> data;
    data.setToExternal(const_cast<uint8_t*>(event.data.data()), event.data.size());
    auto ret = callback->dmxEvent(words, data);
    if (!ret.isOk()) P_LOGE_FOR("portting_dmx_event", "Demux callback error,please check Tvloom is die?");
  }
}

}  // namespace portting

using namespace portting;

extern "C" {

void portting_notify(const uint32_t* p_words, uint32_t count) {
  P_ENTER();
  if (p_words == nullptr || count < 2) return;
  Subscribers subs;
  getClientCallback(&subs, static_cast<int32_t>(p_words[0]), p_words[1]);
  if (subs.size() == 0) return;
  EventPtr event = makeEvent(Event::Kind::kPost, p_words, count, nullptr, 0);
  if (event != nullptr) subs.handOff(event);
}

void dmd_callback_lock_status(qv_handle_t handle, qv_hdi_dmd_fe_status_e old_status,
                              qv_hdi_dmd_fe_status_e new_status) {
  P_LOGI("qv_handle_t=0x%lx,old_status=%u,new_status=%u", static_cast<unsigned long>(handle),
         static_cast<unsigned>(old_status), static_cast<unsigned>(new_status));
  uint32_t words[4] = {HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, handle, static_cast<uint32_t>(old_status),
                       static_cast<uint32_t>(new_status)};
  portting_notify(words, 4);
}

void qv_inject_callback_event(uint32_t handle, uint32_t old_status, uint32_t new_status) {
  P_LOGI("qv_handle_t=0x%lx,old_status=%u,new_status=%u", static_cast<unsigned long>(handle), old_status,
         new_status);
  uint32_t words[4] = {HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, handle, old_status, new_status};
  portting_notify(words, 4);
}

void dmd_callback_lnb_pwr_status(qv_handle_t handle, qv_hdi_dmd_lnb_pwr_status_e old_status,
                                 qv_hdi_dmd_lnb_pwr_status_e new_status) {
  uint32_t words[4] = {HIDL_COMMAND_NOTIFY_DMD_LNB_PWR_STATUS, handle, static_cast<uint32_t>(old_status),
                       static_cast<uint32_t>(new_status)};
  portting_notify(words, 4);
}

void dmd_callback_sat_blindscan(qv_handle_t handle, uint32_t status, qv_hdi_dmd_sat_blindscan_data_s* p_data) {
  if (p_data == nullptr || p_data->p_entries == nullptr) return;
  const uint32_t* e = p_data->p_entries;
  uint32_t words[9] = {HIDL_COMMAND_NOTIFY_DMD_SAT_BLINDSCAN, handle, status, p_data->value, p_data->count,
                       e[0], e[1], e[2], e[3]};
  portting_notify(words, 9);
}

int dmx_channel_data_callback(struct qv_hdi_dmx_callback_data_s* p_data) {
  if (p_data == nullptr || p_data->p_block == nullptr || p_data->p_block->length == 0 ||
      p_data->p_block->p_data == nullptr) {
    return 1;
  }
  const uint32_t header[5] = {HIDL_COMMAND_NOTIFY_DMX_CHANNEL_DATA, p_data->word3, p_data->channel_id,
                              p_data->word4, p_data->word2};
  portting_dmx_event(header, p_data->p_block->p_data, p_data->p_block->length);
  return 0;
}

void avplay_evt_callback(uint32_t handle, uint32_t event, void* p_data) {
  if (p_data == nullptr) return;
  P_LOGI("evt=%u-0x%x", event, event);
  const uint8_t* block = static_cast<const uint8_t*>(p_data);
  switch (event) {
    case 0:
    case 1:
    case 3:
      postVideo(handle, event, block);
      break;
    case 16:
    case 17:
    case 18:
      postAudio(handle, event, block);
      break;
    default:
      break;
  }
}

void pvr_playback_callback(uint32_t handle, uint32_t event, uint32_t user_value, void* p_reserved) {
  (void)handle;
  (void)p_reserved;
  const uint32_t av_handle = user_value;
  qv_hdi_av_status_s av_state;
  memset(&av_state, 0, sizeof(av_state));
  CHECK_PRINT(QV_SUCCESS == qv_hdi_av_get_status(av_handle, &av_state));
  P_LOGI("event=%u", event);
  if (event < 1 || event > 4) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&av_state);
  postVideo(user_value, event + 100, bytes + kVideoBlockOffset);
}

void pvr_rec_callback(uint32_t handle, uint32_t event, uint32_t user_value, void* p_reserved) {
  (void)handle;
  (void)p_reserved;
  P_LOGI("event=%u", event);
  if (event < 17 || event > 20) return;
  uint32_t words[3] = {HIDL_COMMAND_NOTIFY_RECORDER, user_value, event};
  portting_notify(words, 3);
}

void smc_callback(uint32_t handle, uint32_t status) {
  P_LOGI("status=%u", status);
  uint32_t words[3] = {HIDL_COMMAND_NOTIFY_SMCARD, handle, status};
  portting_notify(words, 3);
}

}  // extern "C"
