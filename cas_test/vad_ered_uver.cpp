// vad_ered_uver: CAS test player. Feeds a transport-stream file through the
// CA-enabled decoder library from an injection thread, in an endless loop,
// until "quit" is typed (or standard input ends). Writes to standard output
// only.
//
// Threads: the main thread runs the console and owns start and stop; one
// injection thread per player reads its running flag (atomic byte in the
// player record) on every turn. The SIGINT handler only records the signal;
// the main thread then runs the exit path.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cutils/properties.h>
#include <dec_ca_wvcas.h>
#include <stbroot/root.h>

namespace {

constexpr int kMaxPlayers = 1;
constexpr uint16_t kNoPid = 0x1FFF;
constexpr size_t kInjectSize = 188 * 512;
constexpr uint32_t kWvcasSystemId = 0x4AD4;
constexpr uint32_t kDefaultVideoEcmPid = 52;
constexpr uint16_t kDefaultAudioPid = 812;
constexpr uint16_t kDefaultVideoPid = 811;
constexpr size_t kConsoleLine = 64;  // up to 63 characters

// Test private data: field 1 = "xixlnmyt", field 2 = the 32-character text.
const uint8_t kTestPrivateData[44] = {
    0x0A, 0x08, 'x', 'i', 'x', 'l', 'n', 'm', 'y', 't', 0x12, 0x20, 'q', 'y', 's',
    '_',  'u',  'i', 'j', 's', 'm', 'f', 'n', 'i', 'y', 'v', 'x',  '-',  'h', 'u',
    '-',  'l',  'y', 'i', 'j', 'q', '_', 'n', 'y', 'x', 'g', 'l',  'A',  'm'};

wvcas_player g_players[kMaxPlayers];
cas_init_data* g_init[kMaxPlayers];
bool g_thread_started[kMaxPlayers];
int g_player_num = 0;
vformat_t g_vformat = -1;  // set before the threads start
aformat_t g_aformat = -1;
volatile sig_atomic_t g_signal = 0;

bool isRunning(wvcas_player* p) { return __atomic_load_n(&p->running, __ATOMIC_ACQUIRE) != 0; }
void setRunning(wvcas_player* p, bool on) {
  __atomic_store_n(&p->running, uint8_t(on ? 1 : 0), __ATOMIC_RELEASE);
}

// Writes text to a fixed sysfs file under the root, as `echo text > path`
// would; a failure is printed and ignored.
void echoTo(const char* path, const char* text) {
  int fd = stb_root_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  if (ok) {
    size_t len = strlen(text);
    ok = write(fd, text, len) == ssize_t(len);
    ok = close(fd) == 0 && ok;
  }
  if (!ok) printf("Write %s failed: %s\n", path, strerror(errno));
}

void usage(const char* name) {
  printf("Usage for %s\n", name);
  puts("Examples:");
  printf("%s -p /data/content_clear.mpg -v 2 -a 2 -V 256 -A 257\n", name);
  printf("%s -p /data/002.ts -v 0 -a 3 -V 811 -A 812 -e 52\n", name);
  printf("%s -p /data/TV5_HD1_default.ts -v 2 -a 2 -V 1011 -A 1012 -e 56\n", name);
  puts("[options]:");
  puts("-p  | --file    |  media file path");
  puts("-v  | --vformat |  video track format");
  puts("-a  | --aformat |  audio track format");
  puts("-V  | --vpid    |  video track pid");
  puts("-A  | --apid    |  audio track pid");
  puts("-e  | --vepid   |  video ecm pid");
  puts("-E  | --aepid   |  audio ecm pid");
  puts("-h  | --help    |  help information");
}

void signal_handler(int sig) { g_signal = sig; }

void release_resource() {
  if (g_init[0]) {
    free(g_init[0]->private_data);
    free(g_init[0]);
    g_init[0] = nullptr;
  }
}

void disable_osd() {
  echoTo("/sys/kernel/debug/dri/0/vpu/blank", "1\n");
  echoTo("/sys/class/video/path_select", "0 2\n");
  echoTo("/sys/class/video/video_global_output", "1\n");
  echoTo("/sys/class/video/disable_video", "0\n");
  puts("Close osd");
}

void* wvcas_player_thread(void* arg) {
  auto* player = static_cast<wvcas_player*>(arg);
  if (!player) {
    puts("cas_player is NULL!");
    return nullptr;
  }
  const int index = int(player->index);
  cas_init_data* init = g_init[index];
  int fd = open(player->path, O_RDONLY | O_CLOEXEC);
  printf("Cas player[%d] open %s fd:%d\n", index, player->path, fd);
  if (fd < 0) {
    printf("Open %s failed!\n", player->path);
    return nullptr;
  }
  if (decrypt_setup_for_wvcas(player, init) == 0) {
    printf("Cas player [%d] decrypt setup for wvcas success.\n", index);
  } else {
    printf("Cas player [%d] decrypt setup for wvcas failed!\n", index);
  }
  if (decoder_init_for_wvcas(player, init, g_vformat, g_aformat) != 0) {
    printf("Cas player [%d] decoder init for wvcas failed!\n", index);
    close(fd);
    return nullptr;
  }
  printf("Cas player [%d] decoder init for wvcas success.\n", index);

  auto* buffer = static_cast<unsigned char*>(malloc(kInjectSize));
  while (buffer && isRunning(player)) {
    ssize_t size = read(fd, buffer, kInjectSize);
    if (size <= 0) {
      printf("Cas player[%d] read end of stream. read size:%d, loop...\n", index, int(size));
      lseek(fd, 0, SEEK_SET);
      continue;
    }
    for (;;) {
      int rc = decoder_write_data_for_wvcas(player, init, buffer, int(size));
      if (rc == WVCAS_WRITE_BUSY || rc == WVCAS_WRITE_BUSY_AGAIN) {
        printf("Cas player[%d] Sleep 20 ms for inject size:%d\n", index, int(size));
        usleep(20 * 1000);
        if (!isRunning(player)) break;
        continue;
      }
      if (rc == WVCAS_WRITE_DROPPED) printf("Cas player[%d] inject drop size:%d!\n", index, int(size));
      break;
    }
  }
  free(buffer);
  close(fd);
  printf("Cas player[%d] exit inject thread.\n", index);
  return nullptr;
}

void wvvad_ered_uver_exit() {
  puts("Widevine Cas iptv test app exit.");
  echoTo("/sys/kernel/debug/dri/0/vpu/blank", "0\n");
  echoTo("/sys/class/video/blackout_policy", "1\n");
  puts("Open osd");
  for (int i = 0; i < g_player_num; ++i) setRunning(&g_players[i], false);
  usleep(200 * 1000);
  for (int i = 0; i < g_player_num; ++i) decoder_release_for_wvcas(&g_players[i]);
  release_resource();
}

// One console line of up to 63 characters (without its newline). 1: a line;
// 0: interrupted by a signal; -1: end of input. SIGINT stays blocked on this
// thread except while it waits for input under waitMask, so a signal can
// never slip in between the look at the flag and the wait.
int readConsoleLine(char* line, size_t size, const sigset_t* waitMask) {
  size_t n = 0;
  while (n + 1 < size) {
    if (g_signal) return 0;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, waitMask) < 0 && errno == EINTR) continue;
    char c;
    ssize_t r = read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (n == 0) return -1;
      break;
    }
    if (c == '\n') break;
    line[n++] = c;
  }
  line[n] = '\0';
  return 1;
}

void stopPlayers() {
  for (int i = 0; i < g_player_num; ++i) {
    setRunning(&g_players[i], false);
    if (g_thread_started[i]) {
      pthread_join(g_players[i].thread, nullptr);
      g_thread_started[i] = false;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  stb_root_init_from_env();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 1) {
    usage("");
    return -1;
  }

  char tspath[256] = "";
  int vformat = -1, aformat = -1;
  uint16_t vpid = kNoPid, apid = kNoPid, vecmpid = kNoPid, aecmpid = kNoPid;
  static const struct option kOptions[] = {
      {"tspath", required_argument, nullptr, 'p'},  {"vformat", required_argument, nullptr, 'v'},
      {"aformat", required_argument, nullptr, 'a'}, {"vpid", required_argument, nullptr, 'V'},
      {"apid", required_argument, nullptr, 'A'},    {"vecmpid", required_argument, nullptr, 'e'},
      {"aecmpid", required_argument, nullptr, 'E'}, {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "p:v:a:V:A:e:E:h", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 'p':
        strncpy(tspath, optarg, sizeof(tspath) - 1);
        break;
      case 'v':
        vformat = atoi(optarg);
        break;
      case 'a':
        aformat = atoi(optarg);
        break;
      case 'V':
        vpid = uint16_t(atoi(optarg));
        break;
      case 'A':
        apid = uint16_t(atoi(optarg));
        break;
      case 'e':
        vecmpid = uint16_t(atoi(optarg));
        break;
      case 'E':
        aecmpid = uint16_t(atoi(optarg));
        break;
      case 'h':
        usage(argv[0]);
        return 0;
      default:
        break;
    }
  }
  printf("TS path:%s vf:%d af:%d vp:0x%x ap:0x%x vep:0x%x aep:0x%x\n", tspath, vformat, aformat,
         vpid, apid, vecmpid, aecmpid);

  if (!strstr(tspath, ".mpg") && !strstr(tspath, ".ts")) {
    puts("Invalid ts file suffix!");
    return -1;
  }

  int player_num = property_get_int32("vendor.wvcas.player.num", 1);
  if (player_num == 1) player_num = property_get_int32("vendor.wvcas.player_num", 1);
  if (player_num >= 2) {
    printf("Error:cas_player_num:%d!", player_num);
    return -1;
  }
  printf("cas_player_num:%d\n", player_num);
  g_player_num = player_num < 0 ? 0 : player_num;

  for (int i = 0; i < g_player_num; ++i) {
    memset(&g_players[i], 0, sizeof(g_players[i]));
    g_players[i].index = uint32_t(i);
    g_players[i].player_index = uint32_t(i);
    setRunning(&g_players[i], false);
    memcpy(g_players[i].path, tspath, sizeof(tspath));
  }

  if (vformat == -1 && aformat == -1) {
    puts("Invalid av format!");
    return -1;
  }
  g_vformat = vformat;
  g_aformat = aformat;

  // No SA_RESTART: the console read returns when SIGINT arrives.
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = signal_handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  char vendor[PROP_VALUE_MAX];
  property_get("vendor.wvcas.proxy.vendor", vendor, "GOOGLE");
  if (strcmp(vendor, "GOOGLE") == 0) {
    property_get("vendor.media.wvcas.proxy_vendor", vendor, "GOOGLE");
  }
  const bool testPrivateData = strcmp(vendor, "GOOGLE") != 0;
  if (testPrivateData) {
    printf("Use test private data for %s.\n", vendor);
  } else {
    printf("Use google proxy license server %s.\n", vendor);
  }

  for (int i = 0; i < g_player_num; ++i) {
    auto* init = static_cast<cas_init_data*>(calloc(1, sizeof(cas_init_data)));
    if (!init) {
      printf("Malloc mem for cas_init_data[%d] failed!\n", i);
      return -1;
    }
    g_init[i] = init;
    init->ca_system_id = (vecmpid != kNoPid || aecmpid != kNoPid) ? kWvcasSystemId : 0;
    init->player_index = uint16_t(i);
    init->video_ecm_pid = vecmpid != kNoPid ? vecmpid : kDefaultVideoEcmPid;
    init->audio_ecm_pid = aecmpid != kNoPid ? aecmpid : kNoPid;
    init->audio_pid = apid != kNoPid ? apid : kDefaultAudioPid;
    init->video_pid = vpid != kNoPid ? vpid : kDefaultVideoPid;
    init->separate_ecm = (vecmpid != kNoPid && aecmpid != kNoPid && vecmpid != aecmpid) ? 1 : 0;
    if (testPrivateData) {
      auto* data = static_cast<uint8_t*>(malloc(sizeof(kTestPrivateData)));
      if (!data) {
        puts("Malloc mem for private_data failed!");
        release_resource();
        return -1;
      }
      memcpy(data, kTestPrivateData, sizeof(kTestPrivateData));
      init->private_data = data;
      init->private_data_len = sizeof(kTestPrivateData);
      printf("private_data:0x%x 0x%x\n", data[0], data[1]);
    }
  }

  disable_osd();

  // SIGINT is taken by the main thread only, and only while it waits for a
  // console line, so that it ends that wait.
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  for (int i = 0; i < g_player_num; ++i) {
    // Running before the thread looks at it for the first time.
    setRunning(&g_players[i], true);
    if (pthread_create(&g_players[i].thread, nullptr, wvcas_player_thread, &g_players[i]) != 0) {
      setRunning(&g_players[i], false);
      printf("Cas player [%d] create inject thread failed!\n", i);
    } else {
      g_thread_started[i] = true;
    }
  }

  char line[kConsoleLine];
  while (!g_signal) {
    int rc = readConsoleLine(line, sizeof(line), &previous);
    if (rc < 0) break;  // end of input: as after "quit"
    if (rc > 0 && strncmp(line, "quit", 4) == 0) break;
    usleep(10 * 1000);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  bool reported = g_signal != 0;
  if (reported) printf("Signal:%d\n", int(g_signal));
  stopPlayers();
  usleep(100 * 1000);
  wvvad_ered_uver_exit();
  if (g_signal) {
    // A signal that came while the players were stopping still ends the
    // program by that signal.
    if (!reported) printf("Signal:%d\n", int(g_signal));
    fflush(stdout);
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
  return 0;
}
