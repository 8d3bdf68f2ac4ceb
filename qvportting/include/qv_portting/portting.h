#pragma once
// libqv_portting: the media porting layer. A host service that implements
// IStbmedia drives it through these entry points:
//   portting_init                once, before anything else;
//   portting_open                per client connection (the client handle);
//   portting_set_callback        when the client registers its callback;
//   portting_invoke              per command parcel, with an empty reply parcel;
//   portting_close               when the client goes;
//   portting_term                when the host shuts down.
// Driver threads turn driver reports into postEvent / dmxEvent calls on the
// callbacks of the clients that subscribed to them. The calls run on a
// delivery thread of each client, in the order the events were raised: a
// driver thread hands an event off and never waits for a client.
//
// portting_close may be called from inside an event callback (also the
// closing client's own): it then returns at once, and the close is finished
// when the delivery in progress to that client returns. Called from any other
// thread, it returns once no event is being delivered to the client.
//
// Client handles are counter ids from 1 to 2^31-1, never reused in a process;
// 0 is the failure answer of portting_open.
#include <stdint.h>

#include <binder/Parcel.h>
#include <qv_portting/hidl_command.h>
#include <utils/StrongPointer.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmediaCallback.h>

// The layer's words: the trace switch (initially 1), the initialised flag,
// the front-ends-opened flag and a spare word. Read and written atomically.
typedef struct {
  uint32_t debug;
  uint32_t initialised;
  uint32_t frontends_opened;
  uint32_t reserved;
} portting_info_s;

extern "C" {

extern portting_info_s s_info;

// Lock-event switches of the eight transport-stream injecters (types 100 to
// 107), 1 while that injecter's lock events go out. Accessed only with
// __atomic_load_n / __atomic_store_n: driver threads and injection tasks read
// them while commands write them.
extern uint32_t arr_cb_enable[8];

int is_debug_on(void);

void portting_init(void);
void portting_term(void);
int64_t portting_open(void);
void portting_close(int64_t client);

// Hands a copy of the event words to every client subscribed to (words[0],
// words[1]), without waiting for any of them.
void portting_notify(const uint32_t* p_words, uint32_t count);

// Front-end table lookups and the AV decoders.
uint32_t qv_frontend_type2handle(int type);
int qv_frontend_handle2type(uint32_t handle);
uint32_t avplay_decoder2handle(int decoder_id);
uint32_t open_avplay(int decoder_id);
int close_avplay(uint32_t handle);

// Driver callback switches.
void dmd_callback_contorl(int flag);
void dmx_callback_control(uint32_t channel_id, int32_t is_add);
void avplay_callback_control(uint32_t av_handle, int32_t is_video, int32_t is_add);

// The injecters' lock events: flag 0 turns the switch of `type` on, any other
// flag off; raising an event posts the four lock-status words.
void qv_inject_config_callback(int type, int flag);
void qv_inject_callback_event(uint32_t handle, uint32_t old_status, uint32_t new_status);
// Stops one running injection: the first whose URL had no "change=true", or
// any when `all` is nonzero.
void qv_inject_destroy(int all);
// qv_inject_destroy(1).
void qv_inject_url_data_disconnect(void);

}  // extern "C"

void portting_set_callback(
    int64_t client, const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback);
void portting_invoke(int64_t client, const android::Parcel& request, android::Parcel* reply);

// The executors, one per command group (see the dispatch table).
void ComExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void CallbackExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void DemuxExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void DmdExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void AvplayExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void FccExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void PvrExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void SmcardExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
void GpioExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply);
