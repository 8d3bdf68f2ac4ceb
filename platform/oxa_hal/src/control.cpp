// Control socket of the simulated HAL core, and its client.
//
// When STB_OXAHAL_CONTROL names a path at library load, a Unix stream socket
// is bound there and every connection gets a thread that reads request lines
// and answers each with one line: "ok[ <data>]" or "err <message>"
// ("log" answers "ok <n>" followed by n record lines).
//
// Requests (names are HAL core function and argument names; bytes are hex,
// "-" for none):
//   result <fn> <value>                queue <fn> <value>...
//   output <fn> <arg> <hex>            text <fn> <arg> <rest of line>
//   null <fn> <arg>                    clearoutputs <fn>
//   hang <fn>     release <fn>         waithung <fn> <count> <ms>      -> ok 0|1
//   log on|off    logcap <n>           logclear      log               waitcalls <fn> <count> <ms>
//   raise <event> <args>...   (waits up to 10 s)                       -> ok <state> <result> <outs>...
//   post <event> <args>...    (does not wait)                          -> ok pending
//     fatal [<text>] | fatalnull | setheartbeat <ms> | sendheartbeat
//     av_first_frame <vid> | av_aspect_ratio <vid> <r> | av_display_mode <d> <m>
//     av_audioclip <aud> <e> | av_dolby_volume <aud> <v> | av_dolby_atmos <aud> <b>
//     zca_tsc <hex> <size> | zca_tsc_null | zca_keydata <hex> | zca_keydata_null
//     dmd <hex> | dmd_null
//     section <ch> <flt> <pid> <type> <hex> <slot> | ecp <hex> <size> | ecp_null
//     hdmi <hex> | hdmi_null | pvr_play <h> <hex> | pvr_play_null <h>
//     pvr_authorize <h> <pos> <len> <dir> | pvr_keyload <h> <pos> <dir>
//     pvr_record <h> <hex> | pvr_crypto <h> <hex> | pvr_filter <fh> <hex> <size>
//   autoheartbeat <timeout_ms> <period_ms>   keyreader on|off   reset   isup
//   probe <name>                                                       -> ok <reading>
//   sections   -> ok <raised> <delivered> <allocated> <allocfailed> <accepted> <freedbycore>
//   flood <ch> <flt> <pid> <type> <size> <count> <slot> [<ms>]   (waits up to <ms>, default 60000)
//              -> ok <state> <raised> <delivered> <allocated> <allocfailed> <accepted> <freedbycore>
//                    <p50_ns> <p99_ns> <max_ns> <total_ns>
//   queryresult keep | resize <size> <hex> | replace <size> <hex>   (DMD_SysQuery's p_result)
// STB_OXAHAL_SCRIPT may name a file of such requests, run in order when the
// library loads (before the HAL core is first called); a failing line is
// logged and skipped.
// A log record line: <seq> <fn> <returned> <result> <nargs> then per argument
// <name> <kind> <null> <value> <hex> <nptrs> <ptr>...
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <android/log.h>

#include "sim_core.h"

namespace oxahal::sim {

namespace {
std::mutex gProbesMu;
std::map<std::string, std::function<std::string()>>& probes() {
  static auto* m = new std::map<std::string, std::function<std::string()>>();
  return *m;
}
}  // namespace

void setProbe(const std::string& name, std::function<std::string()> read) {
  std::lock_guard<std::mutex> g(gProbesMu);
  if (read)
    probes()[name] = std::move(read);
  else
    probes().erase(name);
}

std::optional<std::string> readProbe(const std::string& name) {
  std::function<std::string()> read;
  {
    std::lock_guard<std::mutex> g(gProbesMu);
    auto it = probes().find(name);
    if (it == probes().end()) return std::nullopt;
    read = it->second;
  }
  return read();  // outside the lock: a probe may take its owner's locks
}

namespace {

const char kTag[] = "oxahal_sim";

std::string hex(const std::vector<uint8_t>& b) {
  if (b.empty()) return "-";
  static const char d[] = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t x : b) {
    s.push_back(d[x >> 4]);
    s.push_back(d[x & 15]);
  }
  return s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> v;
  if (s == "-") return v;
  if (s.size() % 2) throw std::invalid_argument("odd hex length");
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  for (size_t i = 0; i < s.size(); i += 2) v.push_back(uint8_t(nib(s[i]) << 4 | nib(s[i + 1])));
  return v;
}

uint64_t num(const std::string& s) {
  if (s.empty()) throw std::invalid_argument("missing number");
  char* end = nullptr;
  errno = 0;
  unsigned long long v = s[0] == '-' ? uint64_t(std::strtoll(s.c_str(), &end, 0))
                                     : std::strtoull(s.c_str(), &end, 0);
  if (errno || *end) throw std::invalid_argument("bad number '" + s + "'");
  return v;
}

Fn fnArg(const std::string& s) {
  auto f = fnByName(s);
  if (!f) throw std::invalid_argument("unknown function '" + s + "'");
  return *f;
}

const char* stateName(Event::State s) {
  switch (s) {
    case Event::State::Delivered: return "delivered";
    case Event::State::Dropped: return "dropped";
    default: return "pending";
  }
}

Event::State stateFrom(const std::string& name) {
  return name == "delivered" ? Event::State::Delivered
         : name == "dropped" ? Event::State::Dropped
                             : Event::State::Pending;
}

std::string countsText(const SectionCounts& c) {
  std::ostringstream o;
  o << c.raised << ' ' << c.delivered << ' ' << c.allocated << ' ' << c.allocFailed << ' ' << c.accepted << ' '
    << c.freedByCore;
  return o.str();
}

std::istream& readCounts(std::istream& in, SectionCounts& c) {
  return in >> c.raised >> c.delivered >> c.allocated >> c.allocFailed >> c.accepted >> c.freedByCore;
}

std::string recordLine(const CallRecord& r) {
  std::ostringstream o;
  o << r.seq << ' ' << fnName(r.fn) << ' ' << (r.returned ? 1 : 0) << ' ' << r.result << ' ' << r.args.size();
  for (const Arg& a : r.args) {
    o << ' ' << a.name << ' ' << a.kind << ' ' << (a.null ? 1 : 0) << ' ' << a.value << ' ' << hex(a.bytes) << ' '
      << a.ptrs.size();
    for (uint64_t p : a.ptrs) o << ' ' << p;
  }
  return o.str();
}

Event raiseFrom(std::istringstream& in, const std::string& rest) {
  std::string ev;
  in >> ev;
  auto next = [&]() {
    std::string t;
    if (!(in >> t)) throw std::invalid_argument("missing argument for " + ev);
    return t;
  };
  auto n = [&]() { return num(next()); };
  auto bytes = [&]() { return unhex(next()); };
  if (ev == "fatal") {
    size_t at = rest.find("fatal");
    std::string text = at + 5 < rest.size() ? rest.substr(at + 6) : "";
    return raiseFatalError(text.c_str());
  }
  if (ev == "fatalnull") return raiseFatalError(nullptr);
  if (ev == "setheartbeat") return raiseSetHeartbeat(uint32_t(n()));
  if (ev == "sendheartbeat") return raiseSendHeartbeat();
  if (ev == "av_first_frame") return raiseAvFirstFrame(av_vid_t(n()));
  if (ev == "av_aspect_ratio") {
    auto a = n();
    return raiseAvAspectRatio(av_vid_t(a), av_video_aspect_ratio_t(n()));
  }
  if (ev == "av_display_mode") {
    auto a = n();
    return raiseAvDisplayMode(av_display_t(a), av_display_mode_t(n()));
  }
  if (ev == "av_audioclip") {
    auto a = n();
    return raiseAvAudioClipEvent(av_aud_t(a), av_audioclip_event_t(n()));
  }
  if (ev == "av_dolby_volume") {
    auto a = n();
    return raiseAvDolbyVolume(av_aud_t(a), int32_t(n()));
  }
  if (ev == "av_dolby_atmos") {
    auto a = n();
    return raiseAvDolbyAtmos(av_aud_t(a), bool_t(n()));
  }
  if (ev == "zca_tsc") {
    auto b = bytes();
    return raiseZcaCreateTscChipRecord(b, uint32_t(n()));
  }
  if (ev == "zca_tsc_null") return raiseZcaCreateTscChipRecord({}, 0, true);
  if (ev == "zca_keydata") return raiseZcaSetTestingKeyData(bytes());
  if (ev == "zca_keydata_null") return raiseZcaSetTestingKeyData(std::shared_ptr<const zca_test_keydata_v2_t>());
  if (ev == "dmd") return raiseDmdEvent(bytes());
  if (ev == "dmd_null") return raiseDmdEvent({}, true);
  if (ev == "section") {
    auto ch = n(), flt = n(), pid = n(), type = n();
    auto b = bytes();
    return raiseSection(channel_id(ch), uint32_t(flt), pid_id(pid), uint32_t(type), b, uint32_t(n()));
  }
  if (ev == "ecp") {
    auto b = bytes();
    return raiseEcpStatus(b, uint32_t(n()));
  }
  if (ev == "ecp_null") return raiseEcpStatus({}, 0, true);
  if (ev == "hdmi") return raiseHdmiEvent(bytes());
  if (ev == "hdmi_null") return raiseHdmiEvent({}, true);
  if (ev == "pvr_play") {
    auto h = n();
    return raisePvrPlayEvent(PVR_Handle_t(h), bytes());
  }
  if (ev == "pvr_play_null") return raisePvrPlayEvent(PVR_Handle_t(n()), {}, true);
  if (ev == "pvr_authorize") {
    auto h = n(), pos = n(), len = n(), dir = n();
    return raisePvrAuthorizeBlock(PVR_Handle_t(h), uint32_t(pos), uint32_t(len), int32_t(dir));
  }
  if (ev == "pvr_keyload") {
    auto h = n(), pos = n(), dir = n();
    return raisePvrRequestKeyLoading(PVR_Handle_t(h), uint32_t(pos), int32_t(dir));
  }
  if (ev == "pvr_record") {
    auto h = n();
    return raisePvrRecordEvent(PVR_Handle_t(h), bytes());
  }
  if (ev == "pvr_crypto") {
    auto h = n();
    return raisePvrCryptoPeriod(PVR_Handle_t(h), bytes());
  }
  if (ev == "pvr_filter") {
    auto h = n();
    auto b = bytes();
    return raisePvrFilterSection(PVR_Filter_Handle_t(h), b, uint32_t(n()));
  }
  throw std::invalid_argument("unknown event '" + ev + "'");
}

// Executes one request line; returns the reply (without the newline).
std::string execute(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  auto next = [&]() {
    std::string t;
    if (!(in >> t)) throw std::invalid_argument("missing argument for " + cmd);
    return t;
  };
  if (cmd == "result") {
    Fn f = fnArg(next());
    setResult(f, num(next()));
  } else if (cmd == "queue") {
    Fn f = fnArg(next());
    std::vector<uint64_t> v;
    std::string t;
    while (in >> t) v.push_back(num(t));
    queueResults(f, v);
  } else if (cmd == "output") {
    Fn f = fnArg(next());
    std::string a = next();
    setOutput(f, a, unhex(next()));
  } else if (cmd == "text") {
    Fn f = fnArg(next());
    std::string a = next();
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    setOutputText(f, a, rest);
  } else if (cmd == "null") {
    Fn f = fnArg(next());
    setOutputNull(f, next());
  } else if (cmd == "clearoutputs") {
    clearOutputs(fnArg(next()));
  } else if (cmd == "hang") {
    hang(fnArg(next()));
  } else if (cmd == "release") {
    release(fnArg(next()));
  } else if (cmd == "waithung") {
    Fn f = fnArg(next());
    size_t c = size_t(num(next()));
    return waitHung(f, c, milliseconds(num(next()))) ? "ok 1" : "ok 0";
  } else if (cmd == "log") {
    std::string t;
    if (in >> t) {
      if (t != "on" && t != "off") throw std::invalid_argument("log on|off");
      setLogEnabled(t == "on");
    } else {
      auto recs = callLog();
      std::string out = "ok " + std::to_string(recs.size());
      for (auto& r : recs) out += "\n" + recordLine(r);
      return out;
    }
  } else if (cmd == "logcap") {
    setLogCapacity(size_t(num(next())));
  } else if (cmd == "logclear") {
    clearLog();
  } else if (cmd == "waitcalls") {
    Fn f = fnArg(next());
    size_t c = size_t(num(next()));
    return waitForCalls(f, c, milliseconds(num(next()))) ? "ok 1" : "ok 0";
  } else if (cmd == "post") {
    raiseFrom(in, line);
    return "ok pending";
  } else if (cmd == "raise") {
    Event e = raiseFrom(in, line);
    Event::State st = e.wait(milliseconds(10000));
    std::string out = std::string("ok ") + stateName(st) + " " + std::to_string(e.result());
    for (uint32_t o : e.outs()) out += " " + std::to_string(o);
    return out;
  } else if (cmd == "autoheartbeat") {
    uint32_t t = uint32_t(num(next()));
    setAutoHeartbeat(t, uint32_t(num(next())));
  } else if (cmd == "keyreader") {
    std::string t = next();
    setKeyReader(t == "on");
  } else if (cmd == "reset") {
    resetScripts();
  } else if (cmd == "isup") {
    return isUp() ? "ok 1" : "ok 0";
  } else if (cmd == "sections") {
    return "ok " + countsText(sectionCounts());
  } else if (cmd == "flood") {
    uint64_t a[7];
    for (uint64_t& x : a) x = num(next());
    std::string t;
    milliseconds timeout(60000);
    if (in >> t) timeout = milliseconds(num(t));
    SectionFlood f = floodSections(channel_id(a[0]), uint32_t(a[1]), pid_id(a[2]), uint32_t(a[3]), uint32_t(a[4]),
                                   uint32_t(a[5]), uint32_t(a[6]), timeout);
    std::ostringstream o;
    o << "ok " << stateName(f.state) << ' ' << countsText(f.counts) << ' ' << f.p50Ns << ' ' << f.p99Ns << ' '
      << f.maxNs << ' ' << f.totalNs;
    return o.str();
  } else if (cmd == "queryresult") {
    std::string m = next();
    if (m == "keep") {
      setQueryResultMode(QueryResultMode::Keep);
    } else if (m == "resize" || m == "replace") {
      uint32_t size = uint32_t(num(next()));
      setQueryResultMode(m == "resize" ? QueryResultMode::Resize : QueryResultMode::Replace, size, unhex(next()));
    } else {
      throw std::invalid_argument("queryresult keep|resize|replace");
    }
  } else if (cmd == "probe") {
    std::string name = next();
    std::optional<std::string> r = readProbe(name);
    if (!r) throw std::invalid_argument("unknown probe '" + name + "'");
    return "ok " + *r;
  } else {
    throw std::invalid_argument("unknown request '" + cmd + "'");
  }
  return "ok";
}

bool writeAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

void serve(int fd) {
  std::string buf;
  char tmp[4096];
  for (;;) {
    size_t nl;
    while ((nl = buf.find('\n')) == std::string::npos) {
      ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return;
      }
      buf.append(tmp, size_t(n));
      if (buf.size() > (1u << 24)) {  // a request line never gets this long
        ::close(fd);
        return;
      }
    }
    std::string line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    std::string reply;
    try {
      reply = execute(line);
    } catch (const std::exception& e) {
      reply = std::string("err ") + e.what();
    }
    if (!writeAll(fd, reply + "\n")) {
      ::close(fd);
      return;
    }
  }
}

void acceptLoop(int lfd) {
  for (;;) {
    int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      __android_log_print(ANDROID_LOG_ERROR, kTag, "control socket accept failed: %s", std::strerror(errno));
      return;
    }
    // Only this user (or root) may script the HAL core.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
        (peer.uid != ::geteuid() && peer.uid != 0)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "control socket: refused peer uid %u", unsigned(peer.uid));
      ::close(fd);
      continue;
    }
    std::thread(serve, fd).detach();
  }
}

void startControl(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "control socket path too long: %s", path);
    return;
  }
  std::strcpy(addr.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(path);
  // Owner only; nobody can connect before listen().
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path, 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "control socket %s: %s", path, std::strerror(errno));
    ::close(fd);
    return;
  }
  std::thread(acceptLoop, fd).detach();
}

void runScript(const char* path) {
  FILE* f = std::fopen(path, "re");
  if (!f) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "script %s: %s", path, std::strerror(errno));
    return;
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&buf, &cap, f)) >= 0) {
    std::string line(buf, size_t(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string reply;
    try {
      reply = execute(line);
    } catch (const std::exception& e) {
      reply = std::string("err ") + e.what();
    }
    if (reply.compare(0, 3, "err") == 0)
      __android_log_print(ANDROID_LOG_ERROR, kTag, "script %s: '%s': %s", path, line.c_str(), reply.c_str());
  }
  std::free(buf);
  std::fclose(f);
}

// Settings from the environment, read once when the library loads.
__attribute__((constructor)) void initFromEnvironment() {
  if (const char* hb = std::getenv("STB_OXAHAL_AUTO_HEARTBEAT"); hb && *hb) {
    char* end = nullptr;
    unsigned long timeout = std::strtoul(hb, &end, 10);
    unsigned long period = 0;
    if (end && *end == ':') period = std::strtoul(end + 1, &end, 10);
    if (timeout > 0) {
      setAutoHeartbeat(uint32_t(timeout), uint32_t(period));
      detail::Sim& s = detail::Sim::get();
      std::lock_guard<std::mutex> l(s.mu);
      s.loadAutoTimeout = s.autoTimeout;
      s.loadAutoPeriod = s.autoPeriod;
    }
  }
  if (const char* script = std::getenv("STB_OXAHAL_SCRIPT"); script && *script) runScript(script);
  if (const char* path = std::getenv("STB_OXAHAL_CONTROL"); path && *path) startControl(path);
}

}  // namespace

// ---- client ---------------------------------------------------------------------

ControlClient::ControlClient(const std::string& socketPath, milliseconds connectTimeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::strcpy(addr.sun_path, socketPath.c_str());
  auto deadline = std::chrono::steady_clock::now() + connectTimeout;
  for (;;) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
    ::close(fd_);
    fd_ = -1;
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error("cannot connect to " + socketPath);
    std::this_thread::sleep_for(milliseconds(10));
  }
}

ControlClient::~ControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ControlClient::request(const std::string& line) {
  if (!writeAll(fd_, line + "\n")) throw std::runtime_error("control socket closed");
  auto readLine = [&]() {
    size_t nl;
    char tmp[4096];
    while ((nl = pending_.find('\n')) == std::string::npos) {
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("control socket closed");
      pending_.append(tmp, size_t(n));
    }
    std::string l = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    return l;
  };
  std::string reply = readLine();
  if (reply.compare(0, 3, "err") == 0) throw std::runtime_error("control: " + reply.substr(std::min<size_t>(4, reply.size())));
  if (reply.compare(0, 2, "ok") != 0) throw std::runtime_error("control: bad reply " + reply);
  std::string data = reply.size() > 3 ? reply.substr(3) : "";
  if (line == "log") {
    size_t n = size_t(num(data));
    for (size_t i = 0; i < n; ++i) data += "\n" + readLine();
  }
  return data;
}

void ControlClient::setResult(const std::string& fn, uint64_t result) {
  request("result " + fn + " " + std::to_string(result));
}

void ControlClient::queueResults(const std::string& fn, const std::vector<uint64_t>& results) {
  std::string l = "queue " + fn;
  for (uint64_t r : results) l += " " + std::to_string(r);
  request(l);
}

void ControlClient::setOutput(const std::string& fn, const std::string& arg, const std::vector<uint8_t>& bytes) {
  request("output " + fn + " " + arg + " " + hex(bytes));
}

void ControlClient::setOutputText(const std::string& fn, const std::string& arg, const std::string& text) {
  if (text.find('\n') != std::string::npos) throw std::invalid_argument("text with a line feed");
  request("text " + fn + " " + arg + " " + text);
}

void ControlClient::setOutputNull(const std::string& fn, const std::string& arg) { request("null " + fn + " " + arg); }
void ControlClient::hang(const std::string& fn) { request("hang " + fn); }
void ControlClient::release(const std::string& fn) { request("release " + fn); }

bool ControlClient::waitHung(const std::string& fn, size_t count, milliseconds timeout) {
  return request("waithung " + fn + " " + std::to_string(count) + " " + std::to_string(timeout.count())) == "1";
}

void ControlClient::setLogEnabled(bool on) { request(on ? "log on" : "log off"); }
void ControlClient::setLogCapacity(size_t records) { request("logcap " + std::to_string(records)); }
void ControlClient::clearLog() { request("logclear"); }

std::vector<CallRecord> ControlClient::callLog() {
  std::istringstream in(request("log"));
  size_t n = 0;
  in >> n;
  std::vector<CallRecord> v;
  for (size_t i = 0; i < n; ++i) {
    CallRecord r;
    std::string name, h;
    int returned = 0;
    size_t nargs = 0;
    in >> r.seq >> name >> returned >> r.result >> nargs;
    r.fn = fnArg(name);
    r.returned = returned != 0;
    for (size_t j = 0; j < nargs; ++j) {
      Arg a;
      int null = 0;
      size_t nptrs = 0;
      in >> a.name >> a.kind >> null >> a.value >> h >> nptrs;
      a.null = null != 0;
      a.bytes = unhex(h);
      a.ptrs.resize(nptrs);
      for (auto& p : a.ptrs) in >> p;
      r.args.push_back(std::move(a));
    }
    if (!in) throw std::runtime_error("control: malformed log");
    v.push_back(std::move(r));
  }
  return v;
}

bool ControlClient::waitForCalls(const std::string& fn, size_t count, milliseconds timeout) {
  return request("waitcalls " + fn + " " + std::to_string(count) + " " + std::to_string(timeout.count())) == "1";
}

ControlClient::Outcome ControlClient::raise(const std::string& eventLine, milliseconds) {
  std::istringstream in(request("raise " + eventLine));
  Outcome o;
  std::string st;
  in >> st >> o.result;
  o.state = stateFrom(st);
  uint32_t x;
  while (in >> x) o.outs.push_back(x);
  return o;
}

void ControlClient::setAutoHeartbeat(uint32_t timeout_ms, uint32_t period_ms) {
  request("autoheartbeat " + std::to_string(timeout_ms) + " " + std::to_string(period_ms));
}

void ControlClient::setKeyReader(bool on) { request(on ? "keyreader on" : "keyreader off"); }
void ControlClient::resetScripts() { request("reset"); }
std::string ControlClient::probe(const std::string& name) { return request("probe " + name); }

SectionCounts ControlClient::sectionCounts() {
  std::istringstream in(request("sections"));
  SectionCounts c;
  if (!readCounts(in, c)) throw std::runtime_error("control: malformed section counts");
  return c;
}
bool ControlClient::isUp() { return request("isup") == "1"; }

void ControlClient::setQueryResultMode(QueryResultMode mode, uint32_t size, const std::vector<uint8_t>& data) {
  if (mode == QueryResultMode::Keep)
    request("queryresult keep");
  else
    request(std::string("queryresult ") + (mode == QueryResultMode::Resize ? "resize " : "replace ") +
            std::to_string(size) + " " + hex(data));
}

SectionFlood ControlClient::floodSections(channel_id ch, uint32_t flt, pid_id pid, uint32_t notif_type,
                                          uint32_t size, uint32_t count, uint32_t slot_id, milliseconds timeout) {
  std::ostringstream l;
  l << "flood " << ch << ' ' << flt << ' ' << pid << ' ' << notif_type << ' ' << size << ' ' << count << ' '
    << slot_id << ' ' << timeout.count();
  std::istringstream in(request(l.str()));
  SectionFlood f;
  std::string st;
  in >> st;
  readCounts(in, f.counts) >> f.p50Ns >> f.p99Ns >> f.maxNs >> f.totalNs;
  if (!in) throw std::runtime_error("control: malformed flood reply");
  f.state = stateFrom(st);
  return f;
}

}  // namespace oxahal::sim
