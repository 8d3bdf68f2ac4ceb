// Scriptable stand-in of the CA-enabled decoder library.
//
// STB_WVCAS_SCRIPT names a script, one directive per line ('#' starts a
// comment):
//   setup <result>          result of decrypt_setup_for_wvcas (default 0)
//   init <result>           result of decoder_init_for_wvcas (default 0)
//   write <n> <result>      result of the n-th write call (from 1, all players)
//   write * <result>        result of every other write call (default 0)
//   delay <ms>              time each write call takes (default 0)
// STB_WVCAS_JOURNAL names a file that gets one line per call; STB_WVCAS_DATA
// a file that gets the bytes of every write call, in call order.
// The script is read at the first call. A call that finds STB_WVCAS_SCRIPT
// naming another file (or the named file replaced) starts afresh: the script
// is read again, the write count restarts and no player is initialised.
// Calls may come from any thread; one mutex orders them.
#include <dec_ca_wvcas.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Script {
  int setup = 0;
  int init = 0;
  std::map<unsigned, int> writes;
  int otherWrites = 0;
  int delayMs = 0;
};

// What identifies the script a session was started from.
struct ScriptId {
  bool set = false;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {0, 0};

  static ScriptId current() {
    ScriptId id;
    const char* path = getenv("STB_WVCAS_SCRIPT");
    if (!path || !*path) return id;
    id.set = true;
    id.path = path;
    struct stat st;
    if (stat(path, &st) == 0) {
      id.dev = st.st_dev;
      id.ino = st.st_ino;
      id.mtime = st.st_mtim;
    }
    return id;
  }
  bool operator==(const ScriptId& o) const {
    return set == o.set && path == o.path && dev == o.dev && ino == o.ino &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// One session: the script in force and what the calls since it was read did.
struct Session {
  Script script;
  unsigned writeCalls = 0;
  std::set<uint32_t> initialised;
};

struct State {
  std::mutex mu;  // guards everything below; taken by every call, never nested
  bool loaded = false;
  ScriptId id;
  Session session;
};

State& state() {
  static State* s = new State();  // outlives every caller thread
  return *s;
}

Script readScript(const ScriptId& id) {
  Script script;
  if (!id.set) return script;
  std::ifstream in(id.path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string verb, a;
    int value = 0;
    if (!(words >> verb)) continue;
    if (verb == "setup" && words >> value) {
      script.setup = value;
    } else if (verb == "init" && words >> value) {
      script.init = value;
    } else if (verb == "delay" && words >> value) {
      script.delayMs = value;
    } else if (verb == "write" && words >> a >> value) {
      if (a == "*") {
        script.otherWrites = value;
      } else {
        script.writes[unsigned(strtoul(a.c_str(), nullptr, 10))] = value;
      }
    } else {
      fprintf(stderr, "dec_ca_wvcas: bad script line: %s\n", line.c_str());
    }
  }
  return script;
}

// Reads the script at the first call and again when another one is named.
void load(State& s) {
  ScriptId id = ScriptId::current();
  if (s.loaded && id == s.id) return;
  s.loaded = true;
  s.id = id;
  s.session = Session();
  s.session.script = readScript(id);
}

void appendTo(const char* variable, const void* data, size_t size) {
  const char* path = getenv(variable);
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) break;
    p += n;
    size -= size_t(n);
  }
  close(fd);
}

void journal(const std::string& line) {
  std::string text = line + "\n";
  appendTo("STB_WVCAS_JOURNAL", text.data(), text.size());
}

uint32_t indexOf(void* player) {
  return player ? static_cast<wvcas_player*>(player)->index : 0xFFFFFFFFu;
}

}  // namespace

extern "C" int decrypt_setup_for_wvcas(void* player, void* init) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  load(s);
  if (!player || !init) {
    journal("setup invalid-arguments result=-1");
    return -1;
  }
  auto* d = static_cast<cas_init_data*>(init);
  char text[512];
  snprintf(text, sizeof(text),
           "setup player=%u ca_system_id=0x%x player_index=%u video_ecm_pid=0x%x "
           "audio_ecm_pid=0x%x audio_pid=0x%x video_pid=0x%x separate_ecm=%u private_data_len=%u "
           "private_data=",
           indexOf(player), d->ca_system_id, unsigned(d->player_index), d->video_ecm_pid,
           d->audio_ecm_pid, unsigned(d->audio_pid), unsigned(d->video_pid),
           unsigned(d->separate_ecm), d->private_data_len);
  std::string line = text;
  if (d->private_data && d->private_data_len) {
    static const char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < d->private_data_len; ++i) {
      line += kDigits[d->private_data[i] >> 4];
      line += kDigits[d->private_data[i] & 0xF];
    }
  } else {
    line += "-";
  }
  line += " path=" + std::string(static_cast<wvcas_player*>(player)->path) +
          " result=" + std::to_string(s.session.script.setup);
  journal(line);
  return s.session.script.setup;
}

extern "C" int decoder_init_for_wvcas(void* player, void* init, vformat_t vformat,
                                      aformat_t aformat) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  load(s);
  int result = (!player || !init) ? -1 : s.session.script.init;
  if (result == 0) s.session.initialised.insert(indexOf(player));
  journal("init player=" + std::to_string(indexOf(player)) + " vformat=" + std::to_string(vformat) +
          " aformat=" + std::to_string(aformat) + " result=" + std::to_string(result));
  return result;
}

extern "C" int decoder_write_data_for_wvcas(void* player, void* init, unsigned char* data,
                                            int length) {
  State& s = state();
  int result;
  int delayMs;
  {
    std::lock_guard<std::mutex> l(s.mu);
    load(s);
    unsigned call = ++s.session.writeCalls;
    if (!player || !init || !data || length <= 0 || !s.session.initialised.count(indexOf(player))) {
      result = WVCAS_WRITE_DROPPED;  // no decoder that can take data
    } else {
      auto it = s.session.script.writes.find(call);
      result = it != s.session.script.writes.end() ? it->second : s.session.script.otherWrites;
    }
    if (data && length > 0) appendTo("STB_WVCAS_DATA", data, size_t(length));
    journal("write player=" + std::to_string(indexOf(player)) + " call=" + std::to_string(call) +
            " length=" + std::to_string(length) + " result=" + std::to_string(result));
    delayMs = s.session.script.delayMs;
  }
  // The decoder takes its time outside the lock.
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  return result;
}

extern "C" void decoder_release_for_wvcas(void* player) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  load(s);
  s.session.initialised.erase(indexOf(player));
  journal("release player=" + std::to_string(indexOf(player)));
}
