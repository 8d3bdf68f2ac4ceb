#pragma once
// CA-enabled decoder library (Widevine CAS) stand-in: the four calls and two
// records a player uses. The stand-in decodes nothing; it answers the results
// a test script chooses and journals every call (see the README).
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Codec numbers of the decoder; their meaning is the decoder's.
typedef int vformat_t;
typedef int aformat_t;

// Results of decoder_write_data_for_wvcas besides acceptance.
#define WVCAS_WRITE_DROPPED (-1)
#define WVCAS_WRITE_BUSY (-4)
#define WVCAS_WRITE_BUSY_AGAIN (-6)

#define WVCAS_PLAYER_SIZE 2360
#define WVCAS_PLAYER_PATH_OFFSET 2096
#define WVCAS_PLAYER_PATH_SIZE 256

// One player. The player program owns index, player_index, thread, running
// and path; every other byte belongs to the decoder library. On the 32-bit
// target the thread handle has 4 bytes and running sits at offset 20; here
// the handle has 8 and running follows it at 24.
typedef struct wvcas_player {
  uint32_t index;         // 0
  uint32_t reserved0;     // 4
  uint32_t player_index;  // 8
  uint32_t reserved1;     // 12
  pthread_t thread;       // 16
  uint8_t running;        // 24: read and written with atomic builtins
  uint8_t decoder_state[WVCAS_PLAYER_PATH_OFFSET - 25];
  char path[WVCAS_PLAYER_PATH_SIZE];  // 2096
  uint8_t decoder_tail[WVCAS_PLAYER_SIZE - WVCAS_PLAYER_PATH_OFFSET - WVCAS_PLAYER_PATH_SIZE];
} wvcas_player;

// The stream as the player describes it. 52 bytes on the 32-bit target; here
// the private-data pointer has 8 bytes, so the record ends at 56.
typedef struct cas_init_data {
  uint32_t ca_system_id;   // 0
  uint16_t player_index;   // 4
  uint16_t reserved0;      // 6
  uint32_t video_ecm_pid;  // 8
  uint32_t audio_ecm_pid;  // 12
  uint8_t reserved1[8];    // 16
  uint16_t audio_pid;      // 24
  uint16_t video_pid;      // 26
  uint8_t reserved2[8];    // 28
  uint8_t separate_ecm;    // 36
  uint8_t reserved3[3];    // 37
  uint8_t* private_data;   // 40
  uint32_t private_data_len;
  uint32_t reserved4;
} cas_init_data;

// 0 on success.
int decrypt_setup_for_wvcas(void* player, void* init);
// 0 on success.
int decoder_init_for_wvcas(void* player, void* init, vformat_t vformat, aformat_t aformat);
// WVCAS_WRITE_BUSY / WVCAS_WRITE_BUSY_AGAIN: write the same data again;
// WVCAS_WRITE_DROPPED: the data was dropped; anything else: accepted.
int decoder_write_data_for_wvcas(void* player, void* init, unsigned char* data, int length);
void decoder_release_for_wvcas(void* player);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(wvcas_player) == WVCAS_PLAYER_SIZE, "wvcas_player size");
static_assert(offsetof(wvcas_player, path) == WVCAS_PLAYER_PATH_OFFSET, "wvcas_player path");
static_assert(offsetof(wvcas_player, player_index) == 8, "wvcas_player index");
static_assert(offsetof(cas_init_data, audio_pid) == 24, "cas_init_data audio_pid");
static_assert(offsetof(cas_init_data, video_pid) == 26, "cas_init_data video_pid");
static_assert(offsetof(cas_init_data, separate_ecm) == 36, "cas_init_data separate_ecm");
static_assert(offsetof(cas_init_data, private_data) == 40, "cas_init_data private_data");
#endif
