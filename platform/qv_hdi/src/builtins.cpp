// Hand-written behaviours of the libqv_hdi stand-in: closing handles,
// callback registrations, the injection sink and the snapshot picture. Each
// gets the result so far and answers the final one; none calls a callback.
#include "core.h"
#include "qv_hdi_builtins.h"

namespace qvhdi::sim {

using detail::Sim;

namespace {

constexpr size_t kPacket = 188;
constexpr size_t kPicturesKept = 8;

std::lock_guard<std::mutex> locked(Sim& s) { return std::lock_guard<std::mutex>(s.mu); }

int64_t closeHandle(int64_t r, uint32_t handle) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.forgetHandle(handle);
  return r;
}

uint32_t le32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Count mode: whole packets from `partial`, the rest kept for the next call.
void countPackets(detail::Sink& sink) {
  size_t whole = sink.partial.size() / kPacket * kPacket;
  for (size_t off = 0; off < whole; off += kPacket) {
    const uint8_t* p = sink.partial.data() + off;
    ++sink.counts.packets;
    uint32_t seq = le32At(p + 4);
    if (!sink.sequenceKnown) {
      sink.sequenceKnown = true;
      sink.counts.nextSequence = seq;
    }
    if (p[0] != 0x47 || seq != sink.counts.nextSequence) ++sink.counts.badPackets;
    sink.counts.nextSequence = seq + 1;
  }
  sink.partial.erase(sink.partial.begin(), sink.partial.begin() + long(whole));
}

}  // namespace

SinkCounts sinkCounts(uint32_t handle) {
  Sim& s = Sim::get();
  auto lk = locked(s);
  auto it = s.sinks.find(handle);
  return it == s.sinks.end() ? SinkCounts() : it->second.counts;
}

bool waitInjected(uint32_t handle, uint64_t bytes, milliseconds timeout) {
  Sim& s = Sim::get();
  std::unique_lock<std::mutex> lk(s.mu);
  return s.cv.wait_for(lk, timeout, [&] {
    auto it = s.sinks.find(handle);
    return it != s.sinks.end() && it->second.counts.bytes >= bytes;
  });
}

std::vector<uint8_t> injected(uint32_t handle) {
  Sim& s = Sim::get();
  auto lk = locked(s);
  auto it = s.sinks.find(handle);
  return it == s.sinks.end() ? std::vector<uint8_t>() : it->second.kept;
}

void setSinkMode(SinkMode mode, size_t capacity) {
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.sinkMode = mode;
  s.sinkCapacity = capacity;
}

std::vector<uint8_t> sequencedPacket(uint32_t sequence) {
  std::vector<uint8_t> p(kPacket, 0xFF);
  p[0] = 0x47;
  p[1] = 0x1F;
  p[2] = 0xFF;
  p[3] = 0x10;
  for (int i = 0; i < 4; ++i) p[size_t(4 + i)] = uint8_t(sequence >> (8 * i));
  return p;
}

namespace detail {

const char* builtin_qv_hdi_bsp_get_hdi_revision(Call&, int64_t) {
  Sim& s = Sim::get();
  auto lk = locked(s);
  return s.revision.c_str();  // valid until the next setRevisionText or reset
}

int64_t builtin_qv_hdi_pio_bit_close(Call&, int64_t r, uint32_t pio_handle, const qv_hdi_close_params_s*) {
  return closeHandle(r, pio_handle);
}

int64_t builtin_qv_hdi_dmx_channel_close(Call&, int64_t r, uint32_t channel_id, const qv_hdi_close_params_s*) {
  return closeHandle(r, channel_id);
}

int64_t builtin_qv_hdi_dmx_channel_add_filter(Call&, int64_t r, uint32_t channel_id, uint32_t* p_filter_id,
                                              const qv_hdi_dmx_filter_data_s*) {
  if (r != 0 || p_filter_id == nullptr) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.filterChannel[*p_filter_id] = channel_id;
  return r;
}

int64_t builtin_qv_hdi_dmx_channel_destroy_filter(Call&, int64_t r, uint32_t channel_id, uint32_t filter_id) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  auto it = s.filterChannel.find(filter_id);
  if (s.handleChecks && (it == s.filterChannel.end() || it->second != channel_id)) return QV_ERROR_INVALID_HANDLE;
  s.forgetHandle(filter_id);
  return r;
}

int64_t builtin_qv_hdi_dmx_channel_destroy_all_filter(Call&, int64_t r, uint32_t channel_id) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  for (auto it = s.filterChannel.begin(); it != s.filterChannel.end();) {
    if (it->second == channel_id) {
      s.handles.erase(it->first);
      it = s.filterChannel.erase(it);
    } else {
      ++it;
    }
  }
  return r;
}

int64_t builtin_qv_hdi_dmx_channel_register_callback(Call&, int64_t r, uint32_t channel_id,
                                                     const qv_hdi_dmx_channel_callback_params_s* p_params) {
  if (r != 0) return r;
  if (p_params == nullptr || p_params->p_callback == nullptr) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.dmx[channel_id] = detail::DmxReg{p_params->p_callback, p_params->hold_back != 0};
  return r;
}

int64_t builtin_qv_hdi_dmx_channel_config_callback(Call&, int64_t r, uint32_t channel_id,
                                                   qv_hdi_dmx_channel_callback_t p_callback, uint32_t op) {
  if (r != 0) return r;
  if (op > 2) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  auto it = s.dmx.find(channel_id);
  if (it == s.dmx.end() || (p_callback != nullptr && it->second.cb != p_callback)) return QV_ERROR_BAD_PARAMETER;
  if (op == 2)
    s.dmx.erase(it);
  else
    it->second.heldBack = op == 1;
  return r;
}

int64_t builtin_qv_hdi_dmx_descrambler_close(Call&, int64_t r, uint32_t desc_id) { return closeHandle(r, desc_id); }

int64_t builtin_qv_hdi_av_close(Call&, int64_t r, uint32_t av_handle, const qv_hdi_term_params_s*) {
  return closeHandle(r, av_handle);
}

int64_t builtin_qv_hdi_av_inject_data(Call&, int64_t r, uint32_t handle, const void* p_data, uint32_t len,
                                      int32_t) {
  if (r != 0) return r;
  if (p_data == nullptr && len != 0) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  Sink& sink = s.sinks[handle];
  ++sink.counts.calls;
  sink.counts.bytes += len;
  const auto* b = static_cast<const uint8_t*>(p_data);
  if (s.sinkMode == SinkMode::Keep) {
    size_t room = s.sinkCapacity > sink.kept.size() ? s.sinkCapacity - sink.kept.size() : 0;
    size_t take = std::min<size_t>(room, len);
    if (take) sink.kept.insert(sink.kept.end(), b, b + take);
    sink.counts.droppedBytes += len - take;
  } else if (len != 0) {
    sink.partial.insert(sink.partial.end(), b, b + len);
    countPackets(sink);
  }
  s.cv.notify_all();
  return r;
}

int64_t builtin_qv_hdi_av_evt_config(Call&, int64_t r, uint32_t av_handle, const qv_hdi_av_evt_config_s* p_config) {
  if (r != 0) return r;
  if (p_config == nullptr) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.avEvents[{av_handle, p_config->event}] = detail::AvEventReg{p_config->p_callback, p_config->enable != 0};
  return r;
}

int64_t builtin_qv_hdi_av_vid_snapshot_pic(Call&, int64_t r, uint32_t, const qv_hdi_av_snapshot_params_s*,
                                           qv_hdi_av_pic_s** pp_pic) {
  if (r != 0) return r;
  if (pp_pic == nullptr) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.pictures.emplace_back();
  auto& [pic, data] = s.pictures.back();
  pic = qv_hdi_av_pic_s{};
  if (s.snapshotSet) {
    if (s.snapshotData) {
      data = *s.snapshotData;
      data.resize(std::max<size_t>(data.size(), s.snapshotLen));  // never shorter than the length it claims
      pic.m_p_data = data.empty() ? nullptr : data.data();
    }
    pic.m_len = s.snapshotLen;
  }
  *pp_pic = &pic;
  while (s.pictures.size() > kPicturesKept) s.pictures.pop_front();
  return r;
}

int64_t builtin_qv_hdi_fcc_destroy_device(Call&, int64_t r, uint32_t dev_id, const qv_hdi_fcc_device_params_s*) {
  return closeHandle(r, dev_id);
}

int64_t builtin_qv_hdi_pvr_rec_close(Call&, int64_t r, uint32_t rec_id, const qv_hdi_close_params_s*) {
  return closeHandle(r, rec_id);
}

int64_t builtin_qv_hdi_pvr_play_close(Call&, int64_t r, uint32_t play_id) { return closeHandle(r, play_id); }

int64_t builtin_qv_hdi_pvr_play_timeposition(Call&, int64_t r, uint32_t play_id, uint32_t rec_id,
                                             qv_hdi_pvr_position_s*) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  if (!s.handleChecks) return r;
  auto is = [&](uint32_t h, Kind k) {
    auto it = s.handles.find(h);
    return it != s.handles.end() && it->second == k;
  };
  bool ok = (is(play_id, Kind::playback) && rec_id == QV_INVALID_ID) ||
            (play_id == QV_INVALID_ID && is(rec_id, Kind::recorder));
  return ok ? r : int64_t(QV_ERROR_INVALID_HANDLE);
}

int64_t builtin_qv_hdi_pvr_register_callbackfun(Call&, int64_t r, uint32_t event, qv_hdi_pvr_callback_t p_callback,
                                                uint32_t user_value) {
  if (r != 0) return r;
  if (p_callback == nullptr) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  auto& regs = s.pvr[event];
  for (const auto& reg : regs)
    if (reg.first == p_callback && reg.second == user_value) return r;
  regs.emplace_back(p_callback, user_value);
  return r;
}

int64_t builtin_qv_hdi_pvr_unregister_callbackfun(Call&, int64_t r, uint32_t event,
                                                  qv_hdi_pvr_callback_t p_callback) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  auto it = s.pvr.find(event);
  if (it == s.pvr.end()) return r;
  auto& regs = it->second;
  for (auto reg = regs.begin(); reg != regs.end();) {
    if (reg->first == p_callback)
      reg = regs.erase(reg);
    else
      ++reg;
  }
  if (regs.empty()) s.pvr.erase(it);
  return r;
}

int64_t builtin_qv_hdi_smc_open(Call&, int64_t r, uint32_t* p_handle, const qv_hdi_smc_open_params_s* p_open_para) {
  if (r != 0 || p_handle == nullptr) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  s.smcPort[*p_handle] = p_open_para ? p_open_para->m_sci_port : 0;
  return r;
}

int64_t builtin_qv_hdi_smc_close(Call&, int64_t r, uint32_t handle) { return closeHandle(r, handle); }

int64_t builtin_qv_hdi_smc_get_active(Call&, int64_t r, uint32_t* p_handle, uint32_t sci_port) {
  if (r != 0) return r;
  if (p_handle == nullptr) return QV_ERROR_BAD_PARAMETER;
  Sim& s = Sim::get();
  auto lk = locked(s);
  for (const auto& [card, port] : s.smcPort) {
    if (port == sci_port) {
      *p_handle = card;
      return r;
    }
  }
  return QV_FAILED;
}

int64_t builtin_qv_hdi_smc_status_register_callback(Call&, int64_t r, uint32_t handle,
                                                    qv_hdi_smc_callback_t p_callback) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  auto lk = locked(s);
  if (p_callback == nullptr)
    s.smc.erase(handle);
  else
    s.smc[handle] = p_callback;
  return r;
}

}  // namespace detail
}  // namespace qvhdi::sim
