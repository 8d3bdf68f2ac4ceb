// oxaPVR::process: every command of the playback, record, filter and chunk
// tables, the DEBUG pair around each playback call, location lengths, the
// chunk list's release, and the six forwarders (in this process).
#include <dlfcn.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_forwarders.h>
#include <tuoxahal/dki.h>

#include <atomic>
#include <mutex>

#include <hidloxa/serverfe_hal_modules.h>

#include <android/log.h>
#include <log/log_testing.h>

#include "module_test_support.h"

// Counts the releases of HAL core memory made by the service, then releases.
static std::atomic<int> g_releases{0};
static std::atomic<uintptr_t> g_lastReleased{0};
extern "C" int DKI_ReleaseFree(void* buffer) {
  ++g_releases;
  g_lastReleased = reinterpret_cast<uintptr_t>(buffer);
  using Fn = int (*)(void*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "DKI_ReleaseFree"));
  return real(buffer);
}

namespace {

using namespace modtest;

// Every trace layer on, down to VERBOSE, and the watchdog guard on.
class PvrModule : public ModuleTest {
 protected:
  PvrModule() : ModuleTest("ALL") {}
};
using sim::Fn;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVRCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl::oxaPVR;

Bytes dkiHeader(uint32_t size, uint32_t len, uint32_t word = 0) { return cat({w32(size), w32(len), w32(word)}); }
Bytes w64(uint64_t v) { return cat({w32(uint32_t(v)), w32(uint32_t(v >> 32))}); }
uint64_t addr(const void* f) { return uint64_t(reinterpret_cast<uintptr_t>(f)); }
template <typename F>
uint64_t fnAddr(F* f) {
  return addr(reinterpret_cast<const void*>(f));
}
// A record image with little-endian words put at the given offsets.
Bytes record(size_t n, std::initializer_list<std::pair<size_t, Bytes>> fields) {
  Bytes b(n, 0);
  for (const auto& f : fields) std::copy(f.second.begin(), f.second.end(), b.begin() + long(f.first));
  return b;
}

constexpr uint32_t H = 0xA0B;
const Bytes kPlayStatus = record(72, {{0, w32(1)}, {8, w64(9)}, {16, w32(10)}, {20, w32(20)}, {64, w32(0xFFFFFFFE)},
                                      {68, w32(5)}});
const char* kStatusText = "status={state=1, chunk_id=9, time_cur=10, time_end=20, speed=-2, flags=5, ...}";

std::vector<CmdCase> playbackCases() {
  const Bytes chunk = record(312, {{0, w64(5)}, {304, w32(3)}, {308, w32(4)}});
  const Bytes capability = record(132, {{0, w32(4)}, {4, w32(1)}, {8, w32(2)}, {12, w32(0xFFFFFFFF)}, {16, w32(8)}});
  const Bytes key = Bytes{0xC1, 0xC2, 0xC3, 0xC4};
  return {
      {"0 init", w32(0), {}, 0, {}, ANDROID_LOG_WARN, "process()] 'init' ignored since managed HIDL server side..."},
      {"1 end", w32(1), {}, 0, {}, ANDROID_LOG_WARN, "process()] 'end' ignored since managed HIDL server side..."},
      {"2 two keys", cat({w32(2), w32(1), w32(2), dkiHeader(8, 2, 0x99), Bytes{0x11, 0x22, 0, 0}, dkiHeader(4, 0)}),
       {{Fn::PVR_Set_Key_Ladder, "PVR_Set_Key_Ladder(kl_algo, nb_kl_keys, p_kl_keys)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "_handle_PVR_Set_Key_Ladder()] calling hal PVR_Set_Key_Ladder(kl_algo=1, nb_kl_keys=2, ...)", nullptr,
       checkArgs({V("kl_algo", 1), V("nb_kl_keys", 2), D("p_kl_keys", cat({dkiHeader(8, 2), Bytes{0x11, 0x22}, dkiHeader(4, 0)}))})},
      {"2 count without keys", cat({w32(2), w32(1), w32(3)}),
       {{Fn::PVR_Set_Key_Ladder, "PVR_Set_Key_Ladder(kl_algo, nb_kl_keys, p_kl_keys)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("nb_kl_keys", 3), N("p_kl_keys")})},
      {"2 second key bad", cat({w32(2), w32(1), w32(2), dkiHeader(4, 0), dkiHeader(2, 3), seq(4)}), {}, 1, {},
       ANDROID_LOG_ERROR, "_handle_PVR_Set_Key_Ladder()] deserialize p_kl_keys[1] failed!"},
      {"2 count beyond the request", cat({w32(2), w32(1), w32(0x20000000), dkiHeader(4, 0)}), {}, 1, {},
       ANDROID_LOG_ERROR, "_handle_PVR_Set_Key_Ladder()] Malloc failed!"},
      {"3 open", cat({w32(3), w32(1), w32(2), w32(3), w32(1)}),
       {{Fn::PVR_Play_Open_v2, "PVR_Play_Open_v2(dmx, vid, aud, func, &handle)"}}, 0, w32(H), ANDROID_LOG_DEBUG,
       "process()] call hal PVR_Play_Open_v2(...) returned: ret=0, handle=0xa0b",
       [] { sim::setOverride<Fn::PVR_Play_Open_v2>([](i32_t, i32_t, i32_t, pvr_play_notify_cb, PVR_Handle_t* h) -> uint64_t {
              *h = H;
              return 0;
            }); }, checkArgs({V("dmx", 1), V("vid", 2), V("aud", 3), V("func", fnAddr(&hidloxa_pvr_play_notifyEvent))})},
      {"3 open without callback", cat({w32(3), w32(1), w32(2), w32(3), w32(0)}),
       {{Fn::PVR_Play_Open_v2, "PVR_Play_Open_v2(dmx, vid, aud, func, &handle)"}}, 6, w32(0), ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Open_v2(dmx=1, vid=2, aud=3, func=(nil), ...)",
       [] { sim::setOverride<Fn::PVR_Play_Open_v2>([](i32_t, i32_t, i32_t, pvr_play_notify_cb, PVR_Handle_t*) -> uint64_t { return 6; }); },
       checkArgs({V("func", 0)})},
      {"4 callbacks", cat({w32(4), w32(H), w32(1), w32(0)}),
       {{Fn::PVR_Play_Set_Descrambling_Callbacks, "PVR_Play_Set_Descrambling_Callbacks(handle, authorize_block, load_key)"}},
       0, {}, ANDROID_LOG_DEBUG, "process()] calling hal PVR_Play_Set_Descrambling_Callbacks(handle=0xa0b, ...)",
       nullptr,
       checkArgs({V("handle", H), V("authorize_block", fnAddr(&hidloxa_pvr_play_authorizeBlock)), V("load_key", 0)})},
      {"4 key loading only", cat({w32(4), w32(H), w32(0), w32(1)}),
       {{Fn::PVR_Play_Set_Descrambling_Callbacks, "PVR_Play_Set_Descrambling_Callbacks(handle, authorize_block, load_key)"}},
       0, {}, 0, "", nullptr,
       checkArgs({V("authorize_block", 0), V("load_key", fnAddr(&hidloxa_pvr_play_requestKeyLoading))})},
      {"5 encryption", cat({w32(5), w32(H), w32(7), dkiHeader(16, 4, 0x77), key}),
       {{Fn::PVR_Play_Set_Encryption, "PVR_Play_Set_Encryption(handle, p_encryption)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "(encryption.algorithm=7))", nullptr,
       checkArgs({V("handle", H), D("p_encryption", cat({w32(7), dkiHeader(16, 4), key}))})},
      {"5 handle only", cat({w32(5), w32(H)}),
       {{Fn::PVR_Play_Set_Encryption, "PVR_Play_Set_Encryption(handle, p_encryption)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "_handle_PVR_Play_Set_Encryption()] calling hal PVR_Play_Set_Encryption(handle=0xa0b, p_encryption=(nil) "
       "(encryption.algorithm=0))", nullptr, checkArgs({N("p_encryption")})},
      {"5 bad data key", cat({w32(5), w32(H), w32(7), dkiHeader(2, 3), seq(4)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_PVR_Play_Set_Encryption()] finish deserialize encryption.data_key failed!"},
      {"6 key data applied", cat({w32(6), w32(H), w32(9)}),
       {{Fn::PVR_Play_Key_data_applied, "PVR_Play_Key_data_applied(handle, key_data_id)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Key_data_applied(handle=0xa0b, key_data_id=9)", nullptr,
       checkArgs({V("handle", H), V("key_data_id", 9)})},
      {"7 add chunk", cat({w32(7), w32(H), chunk}),
       {{Fn::PVR_Play_Add_Chunk_v2, "PVR_Play_Add_Chunk_v2(handle, &chunk)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Add_Chunk_v2(handle=0xa0b, chunk={chunk_id=5, key_data_id=4, flags=3, ...})",
       nullptr, checkArgs({D("chunk", chunk)})},
      {"8 remove chunk", cat({w32(8), w32(H), w64(0x100000002)}),
       {{Fn::PVR_Play_Remove_Chunk, "PVR_Play_Remove_Chunk(handle, chunk_id)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Remove_Chunk(handle=0xa0b, chunk_id=4294967298)", nullptr,
       checkArgs({V("chunk_id", 0x100000002)})},
      {"9 chunk flags", cat({w32(9), w32(H), w64(2), w32(6)}),
       {{Fn::PVR_Play_Update_Chunk_Flags, "PVR_Play_Update_Chunk_Flags(handle, chunk_id, flags)"}}, 0, {},
       ANDROID_LOG_DEBUG, "process()] calling hal PVR_Play_Update_Chunk_Flags(handle=0xa0b, chunk_id=2, flags=6)",
       nullptr, checkArgs({V("chunk_id", 2), V("flags", 6)})},
      {"10 chunk pids", cat({w32(10), w32(H), w64(2), seq(40)}),
       {{Fn::PVR_Play_Update_Chunk_Pids, "PVR_Play_Update_Chunk_Pids(handle, chunk_id, &pids)"}}, 0, {},
       ANDROID_LOG_DEBUG, "process()] calling hal PVR_Play_Update_Chunk_Pids(handle=0xa0b, chunk_id=2, ...)", nullptr,
       checkArgs({V("chunk_id", 2), D("pids", seq(40))})},
      {"11 seek", cat({w32(11), w32(H), w64(7), w32(100)}),
       {{Fn::PVR_Play_Seek_v3, "PVR_Play_Seek_v3(handle, chunk_id, time_offset, &status, &seek_status)"}}, 0,
       cat({kPlayStatus, w32(2), w32(0)}), ANDROID_LOG_DEBUG,
       std::string("process()] call hal PVR_Play_Seek_v3(...) returned: ret=0, seek_status={status=2, ...}, ") +
           kStatusText, [] {
         sim::setOutput(Fn::PVR_Play_Seek_v3, "status", kPlayStatus);
         sim::setOutput(Fn::PVR_Play_Seek_v3, "seek_status", sim::le32(2));
       }, checkArgs({V("chunk_id", 7), V("time_offset", 100)})},
      {"12 status", cat({w32(12), w32(H)}), {{Fn::PVR_Play_Get_Status_v2, "PVR_Play_Get_Status_v2(handle, &status)"}},
       0, kPlayStatus, ANDROID_LOG_DEBUG,
       std::string("process()] call hal PVR_Play_Get_Status_v2(...) returned: ret=0, ") + kStatusText,
       [] { sim::setOutput(Fn::PVR_Play_Get_Status_v2, "status", kPlayStatus); }, checkArgs({V("handle", H)})},
      {"13 speed", cat({w32(13), w32(H), w32(0xFFFFFFFE)}),
       {{Fn::PVR_Play_Set_Speed, "PVR_Play_Set_Speed(handle, speed)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Set_Speed(handle=0xa0b, speed=-2)", nullptr,
       checkArgs({V("speed", 0xFFFFFFFFFFFFFFFEull)})},
      {"14 play", cat({w32(14), w32(H), w32(1)}), {{Fn::PVR_Play_v2, "PVR_Play_v2(handle, flags, &status)"}}, 4,
       kPlayStatus, ANDROID_LOG_DEBUG,
       std::string("process()] call hal PVR_Play_v2(...) returned: ret=4, ") + kStatusText, [] {
         sim::setOutput(Fn::PVR_Play_v2, "status", kPlayStatus);
         sim::setResult(Fn::PVR_Play_v2, 4);
       }, checkArgs({V("flags", 1)})},
      {"15 pause", cat({w32(15), w32(H), Bytes{1, 0, 0, 0}}),
       {{Fn::PVR_Play_Pause_v2, "PVR_Play_Pause_v2(handle, flush)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Pause_v2(handle=0xa0b, flush=1)", nullptr, checkArgs({V("flush", 1)})},
      {"16 stop", cat({w32(16), w32(H), Bytes{1, 0, 0, 0}}),
       {{Fn::PVR_Play_Stop_v2, "PVR_Play_Stop_v2(handle, clear_display)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] calling hal PVR_Play_Stop_v2(handle=0xa0b, clear_display=1)", nullptr,
       checkArgs({V("clear_display", 1)})},
      {"17 close", cat({w32(17), w32(H)}), {{Fn::PVR_Play_Close, "PVR_Play_Close(handle)"}}, 0, {}, ANDROID_LOG_DEBUG,
       "process()] call hal PVR_Play_Close(...) returned: ret=0", nullptr, checkArgs({V("handle", H)})},
      {"18 capabilities, failing", w32(18), {{Fn::PVR_Play_Get_Capabilities, "PVR_Play_Get_Capabilities(&capability)"}},
       3, capability, ANDROID_LOG_DEBUG,
       "process()] call hal PVR_Play_Get_Capabilities(...) returned: ret=3, capability={nb_supported_speeds=4, "
       "supported_speeds={1, 2, -1, 8, ...}}", [capability] {
         sim::setOutput(Fn::PVR_Play_Get_Capabilities, "capability", capability);
         sim::setResult(Fn::PVR_Play_Get_Capabilities, 3);
       }},
  };
}

Bytes location(const std::string& path) {
  Bytes b(256, 0);
  std::copy(path.begin(), path.end(), b.begin());
  return b;
}
Bytes loc(const std::string& path) { return cat({w32(uint32_t(path.size())), padded(Bytes(path.begin(), path.end()))}); }

std::vector<CmdCase> recordCases() {
  const Bytes params = cat({seq(16), w32(0x1234), seq(20, 50)});
  const Bytes paramsNoSlot = cat({seq(16), w32(0), seq(20, 50)});
  const Bytes rchunk = seq(784, 3);
  const Bytes key = Bytes{0xD1, 0xD2, 0xD3, 0xD4};
  const Bytes ids = cat({w64(1), w64(0x200000003)});
  return {
      {"19 open", cat({w32(19), params, w32(1), w64(4096)}),
       {{Fn::PVR_Record_Open_v2, "PVR_Record_Open_v2(&params, func, notification_size, &handle)"}}, 0, w32(0x51), 0, "",
       [] { sim::setOverride<Fn::PVR_Record_Open_v2>([](const pvr_record_params_t*, pvr_record_notify_cb, u64_t, PVR_Handle_t* h) -> uint64_t {
              *h = 0x51;
              return 0;
            }); }, checkArgs({D("params", cat({seq(16), w32(0), seq(20, 50)})),
        FP("params", fnAddr(&hidloxa_pvr_record_notifyCryptoPeriod)),
        V("func", fnAddr(&hidloxa_pvr_record_notifyEvent)), V("notification_size", 4096)})},
      {"19 open without callbacks", cat({w32(19), paramsNoSlot, w32(0), w64(1)}),
       {{Fn::PVR_Record_Open_v2, "PVR_Record_Open_v2(&params, func, notification_size, &handle)"}}, 0, w32(0), 0, "",
       [] { sim::setOverride<Fn::PVR_Record_Open_v2>([](const pvr_record_params_t*, pvr_record_notify_cb, u64_t, PVR_Handle_t*) -> uint64_t { return 0; }); },
       checkArgs({FP("params", 0), V("func", 0)})},
      {"20 start chunk", cat({w32(20), w32(H), location("/pvr/a"), rchunk}),
       {{Fn::PVR_Record_Start_Chunk_v2, "PVR_Record_Start_Chunk_v2(handle, location, &chunk)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("handle", H), D("location", location("/pvr/a")), D("chunk", rchunk)})},
      {"21 next chunk", cat({w32(21), w32(H), rchunk}),
       {{Fn::PVR_Record_Next_Chunk_v2, "PVR_Record_Next_Chunk_v2(handle, &next_chunk, &chunk_info)"}}, 0, seq(32), 0,
       "", [] { sim::setOutput(Fn::PVR_Record_Next_Chunk_v2, "chunk_info", seq(32)); },
       checkArgs({D("next_chunk", rchunk)})},
      {"22 stop chunk", cat({w32(22), w32(H)}),
       {{Fn::PVR_Record_Stop_Chunk, "PVR_Record_Stop_Chunk(handle, &chunk_info)"}}, 2, seq(32, 9), 0, "", [] {
         sim::setOutput(Fn::PVR_Record_Stop_Chunk, "chunk_info", seq(32, 9));
         sim::setResult(Fn::PVR_Record_Stop_Chunk, 2);
       }, checkArgs({V("handle", H)})},
      {"23 resume chunk", cat({w32(23), w32(H), location("/pvr/b"), rchunk, w64(77)}),
       {{Fn::PVR_Record_Resume_Chunk_v2, "PVR_Record_Resume_Chunk_v2(handle, location, &chunk, &resume_size)"}}, 0,
       w64(88), 0, "", [] { sim::setOutput(Fn::PVR_Record_Resume_Chunk_v2, "resume_size", w64(88)); },
       checkArgs({D("location", location("/pvr/b")), D("chunk", rchunk), D("resume_size", w64(77))})},
      {"24 close", cat({w32(24), w32(H)}), {{Fn::PVR_Record_Close, "PVR_Record_Close(handle)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("handle", H)})},
      {"25 write", cat({w32(25), w32(H), dkiHeader(8, 5, 0x1), padded(seq(5))}),
       {{Fn::PVR_Record_Write, "PVR_Record_Write(handle, &buf_write)"}}, 0, {}, 0, "", nullptr,
       checkArgs({D("buf_write", cat({dkiHeader(8, 5), seq(5)}))})},
      {"25 bad buffer", cat({w32(25), w32(H), dkiHeader(2, 3), seq(4)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_PVR_Record_Write()] deserialize buf_write failed!"},
      {"26 sync", cat({w32(26), w32(H)}), {{Fn::PVR_Record_Sync, "PVR_Record_Sync(handle)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("handle", H)})},
      {"27 status", cat({w32(27), w32(H)}),
       {{Fn::PVR_Record_Get_Status_v2, "PVR_Record_Get_Status_v2(handle, &status)"}}, 0, seq(40), 0, "",
       [] { sim::setOutput(Fn::PVR_Record_Get_Status_v2, "status", seq(40)); }, checkArgs({V("handle", H)})},
      {"28 filter open", cat({w32(28), w32(H), seq(8), w32(1)}),
       {{Fn::PVR_Record_Filter_Open, "PVR_Record_Filter_Open(handle, pid, fct, &filter_handle)"}}, 0, w32(0x61), 0, "",
       [] { sim::setOutput(Fn::PVR_Record_Filter_Open, "filter_handle", sim::le32(0x61)); },
       checkArgs({V("handle", H), D("pid", seq(8)), V("fct", fnAddr(&hidloxa_pvr_record_filter_notifySection))})},
      {"29 filter start", cat({w32(29), w32(0x61), w32(3), Bytes{1, 2, 3, 0}, Bytes{4, 5, 6, 0}}),
       {{Fn::PVR_Record_Filter_Start, "PVR_Record_Filter_Start(filter_handle, p_filter, p_mask, depth)"}}, 0, {}, 0, "",
       nullptr,
       checkArgs({V("filter_handle", 0x61), D("p_filter", Bytes{1, 2, 3}), D("p_mask", Bytes{4, 5, 6}), V("depth", 3)})},
      {"29 depth 0", cat({w32(29), w32(0x61), w32(0)}),
       {{Fn::PVR_Record_Filter_Start, "PVR_Record_Filter_Start(filter_handle, p_filter, p_mask, depth)"}}, 0, {}, 0, "",
       nullptr, checkArgs({N("p_filter"), N("p_mask"), V("depth", 0)})},
      {"29 depth beyond the request", cat({w32(29), w32(0x61), w32(0x10000), seq(8)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_PVR_Record_Filter_Start()] malloc failed!"},
      {"30 filter stop", cat({w32(30), w32(0x61)}),
       {{Fn::PVR_Record_Filter_Stop, "PVR_Record_Filter_Stop(filter_handle)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("filter_handle", 0x61)})},
      {"31 filter close", cat({w32(31), w32(0x61)}),
       {{Fn::PVR_Record_Filter_Close, "PVR_Record_Filter_Close(filter_handle)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("filter_handle", 0x61)})},
      {"32 capabilities", w32(32), {{Fn::PVR_Record_Get_Capabilities, "PVR_Record_Get_Capabilities(&capability)"}}, 0,
       seq(8), 0, "", [] { sim::setOutput(Fn::PVR_Record_Get_Capabilities, "capability", seq(8)); }},
      {"33 encryption", cat({w32(33), w32(H), w32(2), dkiHeader(4, 4), key}),
       {{Fn::PVR_Record_Set_Encryption, "PVR_Record_Set_Encryption(handle, p_encryption)"}}, 0, {}, 0, "", nullptr,
       checkArgs({D("p_encryption", cat({w32(2), dkiHeader(4, 4), key}))})},
      {"33 handle only", cat({w32(33), w32(H)}),
       {{Fn::PVR_Record_Set_Encryption, "PVR_Record_Set_Encryption(handle, p_encryption)"}}, 0, {}, 0, "", nullptr,
       checkArgs({N("p_encryption")})},
      {"33 bad data key", cat({w32(33), w32(H), w32(2), dkiHeader(2, 3), seq(4)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_PVR_Record_Set_Encryption()] finish deserialize encryption.data_key failed!"},
      {"34 delete", cat({w32(34), w64(3), loc("/pvr")}),
       {{Fn::PVR_Chunk_Delete, "PVR_Chunk_Delete(chunk_id, location)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("chunk_id", 3), D("location", location("/pvr"))})},
      {"35 list", cat({w32(35), loc("/pvr")}),
       {{Fn::PVR_Chunk_Get_List, "PVR_Chunk_Get_List(location, &chunk_nb, &p_chunk_ids)"}}, 0, cat({w32(2), ids}), 0,
       "", [ids] {
         sim::setOutput(Fn::PVR_Chunk_Get_List, "chunk_nb", sim::le32(2));
         sim::setOutput(Fn::PVR_Chunk_Get_List, "p_chunk_ids", ids);
       }, checkArgs({D("location", location("/pvr"))})},
      {"35 empty list", cat({w32(35), loc("/pvr")}),
       {{Fn::PVR_Chunk_Get_List, "PVR_Chunk_Get_List(location, &chunk_nb, &p_chunk_ids)"}}, 0, w32(0), 0, "",
       [] { sim::setOutputNull(Fn::PVR_Chunk_Get_List, "p_chunk_ids"); }},
      {"35 count without list", cat({w32(35), loc("/pvr")}),
       {{Fn::PVR_Chunk_Get_List, "PVR_Chunk_Get_List(location, &chunk_nb, &p_chunk_ids)"}}, 1, w32(0),
       ANDROID_LOG_ERROR,
       "process()] Hal returned no error but there's a mismatch between chunk_nb=2 and p_chunk_ids=(nil)!", [] {
         sim::setOutput(Fn::PVR_Chunk_Get_List, "chunk_nb", sim::le32(2));
         sim::setOutputNull(Fn::PVR_Chunk_Get_List, "p_chunk_ids");
       }},
      {"35 failing", cat({w32(35), loc("/pvr")}),
       {{Fn::PVR_Chunk_Get_List, "PVR_Chunk_Get_List(location, &chunk_nb, &p_chunk_ids)"}}, 5, w32(0), 0, "", [] {
         sim::setOutput(Fn::PVR_Chunk_Get_List, "chunk_nb", sim::le32(2));
         sim::setResult(Fn::PVR_Chunk_Get_List, 5);
       }},
      {"36 info", cat({w32(36), w64(4), loc("/pvr")}),
       {{Fn::PVR_Chunk_Get_Info, "PVR_Chunk_Get_Info(chunk_id, location, &chunk)"}}, 0, Bytes(288, 0x5A), 0, "",
       [] { sim::setOutput(Fn::PVR_Chunk_Get_Info, "chunk", Bytes(288, 0x5A)); },
       checkArgs({V("chunk_id", 4), D("location", location("/pvr"))})},
      {"37 link", cat({w32(37), loc("/pvr"), w32(2), ids}),
       {{Fn::PVR_Chunk_Link, "PVR_Chunk_Link(location, nb_chunks, p_chunk_ids)"}}, 0, {}, 0, "", nullptr,
       checkArgs({D("location", location("/pvr")), V("nb_chunks", 2), D("p_chunk_ids", ids)})},
      {"37 no ids", cat({w32(37), loc("/pvr"), w32(0)}),
       {{Fn::PVR_Chunk_Link, "PVR_Chunk_Link(location, nb_chunks, p_chunk_ids)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("nb_chunks", 0), N("p_chunk_ids")})},
      {"37 count beyond the request", cat({w32(37), loc("/pvr"), w32(0x20000001), ids}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] Malloc failed!"},
      {"38 background delete", cat({w32(38), loc("/mnt")}),
       {{Fn::PVR_Chunk_Get_Background_Delete_Size, "PVR_Chunk_Get_Background_Delete_Size(partition_mount_path, &background_delete_space)"}},
       0, w32(1000), 0, "",
       [] { sim::setOutput(Fn::PVR_Chunk_Get_Background_Delete_Size, "background_delete_space", sim::le32(1000)); },
       checkArgs({D("partition_mount_path", location("/mnt"))})},
      {"38 length 300", cat({w32(38), w32(300), seq(200), seq(100)}), {}, 1, w32(0), ANDROID_LOG_ERROR,
       "process()] Invalid partition_mount_path length (300); greather than PVR_MAX_LOCATION_SIZE (256)!"},
      {"39 unknown", w32(39), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (39)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (-1)!"},
  };
}

TEST_F(PvrModule, PvrPlaybackCommands) {
  runCases(hidloxa::kPvrTable, "hidloxa_serverfe_pvr", playbackCases());
  sim::clearOverride(Fn::PVR_Play_Open_v2);
}

TEST_F(PvrModule, PvrRecordAndChunkCommands) {
  runCases(hidloxa::kPvrTable, "hidloxa_serverfe_pvr", recordCases());
  sim::clearOverride(Fn::PVR_Record_Open_v2);
}

// Each playback call is framed by its DEBUG pair, before first, on the
// PVR layer, also when the HAL core fails.
TEST_F(PvrModule, PvrPlaybackDebugPairs) {
  struct Pair {
    Bytes input;
    const char* fn;
    const char* method;
  };
  const Pair pairs[] = {
      {cat({w32(2), w32(1), w32(0)}), "PVR_Set_Key_Ladder", "_handle_PVR_Set_Key_Ladder"},
      {cat({w32(3), w32(0), w32(0), w32(0), w32(0)}), "PVR_Play_Open_v2", "process"},
      {cat({w32(4), w32(H), w32(0), w32(0)}), "PVR_Play_Set_Descrambling_Callbacks", "process"},
      {cat({w32(5), w32(H)}), "PVR_Play_Set_Encryption", "_handle_PVR_Play_Set_Encryption"},
      {cat({w32(6), w32(H), w32(1)}), "PVR_Play_Key_data_applied", "process"},
      {cat({w32(7), w32(H), Bytes(312, 0)}), "PVR_Play_Add_Chunk_v2", "process"},
      {cat({w32(8), w32(H), w64(1)}), "PVR_Play_Remove_Chunk", "process"},
      {cat({w32(9), w32(H), w64(1), w32(1)}), "PVR_Play_Update_Chunk_Flags", "process"},
      {cat({w32(10), w32(H), w64(1), Bytes(40, 0)}), "PVR_Play_Update_Chunk_Pids", "process"},
      {cat({w32(11), w32(H), w64(1), w32(1)}), "PVR_Play_Seek_v3", "process"},
      {cat({w32(12), w32(H)}), "PVR_Play_Get_Status_v2", "process"},
      {cat({w32(13), w32(H), w32(1)}), "PVR_Play_Set_Speed", "process"},
      {cat({w32(14), w32(H), w32(1)}), "PVR_Play_v2", "process"},
      {cat({w32(15), w32(H), w32(0)}), "PVR_Play_Pause_v2", "process"},
      {cat({w32(16), w32(H), w32(0)}), "PVR_Play_Stop_v2", "process"},
      {cat({w32(17), w32(H)}), "PVR_Play_Close", "process"},
      {w32(18), "PVR_Play_Get_Capabilities", "process"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.fn);
    sim::resetScripts();
    auto fn = sim::fnByName(p.fn);
    ASSERT_TRUE(fn);
    sim::setResult(*fn, 9);
    android::logtest::LogCapture log;
    Reply r = run(hidloxa::kPvrTable, p.input);
    EXPECT_EQ(r.status, 9u);
    auto records = log.withTag("hidloxa_serverfe_pvr");
    std::string before = std::string(p.method) + "()] calling hal " + p.fn + "(";
    std::string after = std::string(p.method) + "()] call hal " + p.fn + "(...) returned: ret=9";
    int b = -1, a = -1;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].priority != ANDROID_LOG_DEBUG) continue;
      if (records[i].text.find(before) != std::string::npos) b = int(i);
      if (records[i].text.find(after) != std::string::npos) a = int(i);
    }
    EXPECT_GE(b, 0);
    EXPECT_GT(a, b);
    EXPECT_EQ(sim::callsOf(*fn).size(), 1u);
  }
}

// Locations of 255 and 256 bytes reach the HAL core terminated; 257 is
// refused with the command's reply, without a call.
TEST_F(PvrModule, PvrLocationLengths) {
  struct Cmd {
    int32_t cmd;
    Bytes before;  // items before the location
    Bytes after;   // items after it
    Fn fn;
    const char* arg;
    Bytes refusedReply;
    const char* name;
  };
  const Cmd cmds[] = {
      {34, w64(1), {}, Fn::PVR_Chunk_Delete, "location", {}, "location"},
      {35, {}, {}, Fn::PVR_Chunk_Get_List, "location", w32(0), "location"},
      {36, w64(1), {}, Fn::PVR_Chunk_Get_Info, "location", Bytes(288, 0), "location"},
      {37, {}, w32(0), Fn::PVR_Chunk_Link, "location", {}, "location"},
      {38, {}, {}, Fn::PVR_Chunk_Get_Background_Delete_Size, "partition_mount_path", w32(0), "partition_mount_path"},
  };
  for (const Cmd& c : cmds) {
    for (uint32_t len : {255u, 256u, 257u}) {
      SCOPED_TRACE(std::to_string(c.cmd) + " / " + std::to_string(len));
      sim::resetScripts();
      if (c.fn == Fn::PVR_Chunk_Get_List) sim::setOutputNull(Fn::PVR_Chunk_Get_List, "p_chunk_ids");
      Bytes path(len, 'p');
      android::logtest::LogCapture log;
      Reply r = run(hidloxa::kPvrTable, cat({w32(uint32_t(c.cmd)), c.before, w32(len), padded(path), c.after}));
      auto calls = sim::callsOf(c.fn);
      if (len <= 256) {
        EXPECT_EQ(r.status, 0u);
        ASSERT_EQ(calls.size(), 1u);
        Bytes expected(256, 0);
        std::fill(expected.begin(), expected.begin() + len, 'p');
        EXPECT_EQ(calls[0].arg(c.arg).bytes, expected);
      } else {
        EXPECT_EQ(r.status, 1u);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(r.output, c.refusedReply);
        EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "",
                                      std::string("process()] Invalid ") + c.name +
                                          " length (257); greather than PVR_MAX_LOCATION_SIZE (256)!"));
      }
    }
  }
}

TEST_F(PvrModule, PvrChunkListReleasedOnceThroughTheDkiService) {
  sim::setOutput(Fn::PVR_Chunk_Get_List, "chunk_nb", sim::le32(2));
  sim::setOutput(Fn::PVR_Chunk_Get_List, "p_chunk_ids", cat({w64(1), w64(2)}));
  int before = g_releases;
  Reply r = run(hidloxa::kPvrTable, cat({w32(35), loc("/pvr")}));
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.output, cat({w32(2), w64(1), w64(2)}));
  EXPECT_EQ(g_releases - before, 1);
  EXPECT_NE(g_lastReleased.load(), 0u);
  // A failing HAL core hands nothing over: nothing is released.
  sim::resetScripts();
  sim::setResult(Fn::PVR_Chunk_Get_List, 4);
  before = g_releases;
  r = run(hidloxa::kPvrTable, cat({w32(35), loc("/pvr")}));
  EXPECT_EQ(r.status, 4u);
  EXPECT_EQ(g_releases - before, 0);
}

// ---- forwarders ------------------------------------------------------------------------
struct PvrClient : IoxaPVRCallback {
  std::mutex mu;
  std::vector<std::pair<std::string, Bytes>> got;
  uint32_t status = 0;
  Bytes answer;
  void note(const char* what, const hidl_string& s) {
    std::lock_guard<std::mutex> l(mu);
    got.emplace_back(what, Bytes(s.c_str(), s.c_str() + s.size()));
  }
  Return<void> play_notifyEvent(const hidl_string& s) override {
    note("play", s);
    return ::android::hardware::Void();
  }
  Return<void> play_authorizeBlock(const hidl_string& s, play_authorizeBlock_cb cb) override {
    note("authorize", s);
    cb(status, hidl_string(reinterpret_cast<const char*>(answer.data()), answer.size()));
    return ::android::hardware::Void();
  }
  Return<void> play_requestKeyLoading(const hidl_string& s, play_requestKeyLoading_cb cb) override {
    note("keys", s);
    cb(status, hidl_string(reinterpret_cast<const char*>(answer.data()), answer.size()));
    return ::android::hardware::Void();
  }
  Return<void> record_notifyEvent(const hidl_string& s) override {
    note("record", s);
    return ::android::hardware::Void();
  }
  Return<void> record_notifyCryptoPeriod(const hidl_string& s) override {
    note("crypto", s);
    return ::android::hardware::Void();
  }
  Return<void> record_filter_notifySection(const hidl_string& s) override {
    note("section", s);
    return ::android::hardware::Void();
  }
};

TEST_F(PvrModule, PvrForwarders) {
  ::android::sp<oxaPVR> object = oxaPVR::getInstance();
  android::logtest::LogCapture log;
  u32_t a = 11, s = 12, e = 13;
  // Nothing registered: two-way questions answer 1 and leave the outputs.
  EXPECT_EQ(hidloxa_pvr_play_authorizeBlock(H, 1, 2, 3, &a, &s, &e), 1u);
  EXPECT_EQ(std::vector<u32_t>({a, s, e}), std::vector<u32_t>({11, 12, 13}));
  PVR_Play_Notify_t note{};
  hidloxa_pvr_play_notifyEvent(H, &note);  // dropped without a message
  EXPECT_EQ(log.countContaining(0, "hidloxa_serverfe_pvr", "play_notifyEvent"), 0u);

  ::android::sp<PvrClient> client = new PvrClient;
  object->setCallback(client);
  // Status 5 and three values.
  client->status = 5;
  client->answer = cat({w32(100), w32(200), w32(300)});
  EXPECT_EQ(hidloxa_pvr_play_authorizeBlock(H, 7, 8, -1, &a, &s, &e), 5u);
  EXPECT_EQ(std::vector<u32_t>({a, s, e}), std::vector<u32_t>({100, 200, 300}));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_DEBUG, "",
                                "hidloxa_pvr_play_authorizeBlock()] calling cb play_authorizeBlock(handle=0xa0b, "
                                "position=7, len=8, direction=-1)"));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_DEBUG, "",
                                "call cb play_authorizeBlock(...) returned: ret=5, *p_authorize_len=100, "
                                "*p_start_authorized=200, *p_end_authorized=300"));
  // Status 0 and an empty answer: the outputs stay as passed in; a short
  // answer fills only what it holds.
  client->status = 0;
  client->answer = {};
  a = 1, s = 2, e = 3;
  EXPECT_EQ(hidloxa_pvr_play_requestKeyLoading(H, 9, 1, &a, &s, &e), 0u);
  EXPECT_EQ(std::vector<u32_t>({a, s, e}), std::vector<u32_t>({1, 2, 3}));
  client->answer = cat({w32(40), Bytes{1, 2}});
  EXPECT_EQ(hidloxa_pvr_play_requestKeyLoading(H, 9, 1, &a, &s, &e), 0u);
  EXPECT_EQ(std::vector<u32_t>({a, s, e}), std::vector<u32_t>({40, 2, 3}));
  EXPECT_EQ(hidloxa_pvr_play_requestKeyLoading(H, 9, 1, &a, nullptr, &e), 1u);
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "",
                                "hidloxa_pvr_play_requestKeyLoading()] Invalid parameter p_authorize_len or "
                                "p_start_authorized or p_end_authorized; NULL!"));

  // Oneway events with their payloads; bad arguments are not sent.
  Bytes n96 = record(96, {{0, w32(3)}, {8, w32(1)}, {16, w64(9)}, {24, w32(10)}, {28, w32(20)}, {72, w32(2)},
                          {76, w32(5)}});
  std::copy(n96.begin(), n96.end(), note.bytes);
  hidloxa_pvr_play_notifyEvent(H, &note);
  hidloxa_pvr_play_notifyEvent(H, nullptr);
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_DEBUG, "",
                                "calling cb play_notifyEvent(handle=0xa0b, event=3, status={state=1, chunk_id=9, "
                                "time_cur=10, time_end=20, speed=2, flags=5, ...})"));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "", "hidloxa_pvr_play_notifyEvent()] Invalid parameter p_notify; NULL!"));
  PVR_Record_Notify_t rn{};
  std::fill(std::begin(rn.bytes), std::end(rn.bytes), 0x33);
  hidloxa_pvr_record_notifyEvent(0x51, &rn);
  PVR_Crypto_Period_Info_t cp{};
  std::fill(std::begin(cp.bytes), std::end(cp.bytes), 0x44);
  hidloxa_pvr_record_notifyCryptoPeriod(0x51, &cp);
  hidloxa_pvr_record_notifyCryptoPeriod(0x51, nullptr);
  uint8_t data[8] = {1, 2, 3, 4, 5};
  dki_buffer_t section{8, 5, data};
  hidloxa_pvr_record_filter_notifySection(0x61, &section);
  dki_buffer_t bad{4, 5, data};
  hidloxa_pvr_record_filter_notifySection(0x61, &bad);
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "",
                                "hidloxa_pvr_record_filter_notifySection()] Invalid parameter p_info; sanity check of "
                                "dki_buffer_t failed!"));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "",
                                "hidloxa_pvr_record_notifyCryptoPeriod()] Invalid parameter p_info; NULL!"));

  std::vector<std::pair<std::string, Bytes>> expected = {
      {"authorize", cat({w32(H), w32(7), w32(8), w32(0xFFFFFFFF)})},
      {"keys", cat({w32(H), w32(9), w32(1)})},
      {"keys", cat({w32(H), w32(9), w32(1)})},
      {"play", cat({w32(H), n96})},
      {"record", cat({w32(0x51), Bytes(56, 0x33)})},
      {"crypto", cat({w32(0x51), Bytes(16, 0x44)})},
      {"section", cat({w32(0x61), dkiHeader(8, 5), Bytes{1, 2, 3, 4, 5, 0, 0, 0}})},
  };
  EXPECT_EQ(client->got, expected);
  object->setCallback(nullptr);
}

}  // namespace
