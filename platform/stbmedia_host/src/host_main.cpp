// stbmedia_host: the stand-in host of the media porting layer. It starts
// libqv_portting on the platform driver stand-in, serves IStbmedia "default"
// until SIGTERM or SIGINT, then stops every injection, prints what the
// driver stand-in's injection sink took per injecter and shuts the layer
// down. While it serves, it answers a request for an injecter's sink bytes
// through two system properties: "stbmedia_host.sink_request" set to
// "<injecter type> <token>" is answered, within 50 ms, by
// "stbmedia_host.sink_answer" set to "<token> <bytes>".
// Environment: that of the HIDL runtime (STB_HWSM_DIR, ...), of the
// properties (STB_PROPERTY_DIR) and of the log (STB_LOG_FILE).
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <cutils/properties.h>
#include <hidl/HidlTransportSupport.h>
#include <qv_hdi/qv_hdi_testing.h>
#include <qv_portting/portting.h>
#include <stbmedia_host/stbmedia_service.h>

// Stops one injection slot per call; present when the layer is built with
// its stream injector.
extern "C" void qv_inject_url_data_disconnect(void) __attribute__((weak));

namespace {

constexpr int kFirstInjecterType = 100;
constexpr int kLastInjecterType = 107;
constexpr int kInjectionSlots = 64;

void printInjected() {
  bool any = false;
  for (int type = kFirstInjecterType; type <= kLastInjecterType; ++type) {
    const qvhdi::sim::SinkCounts c = qvhdi::sim::sinkCounts(qv_frontend_type2handle(type));
    if (c.calls == 0) continue;
    any = true;
    printf("stbmedia_host: injecter %d: %llu bytes injected in %llu calls\n", type,
           static_cast<unsigned long long>(c.bytes), static_cast<unsigned long long>(c.calls));
  }
  if (!any) printf("stbmedia_host: no bytes injected\n");
}

constexpr char kSinkRequest[] = "stbmedia_host.sink_request";
constexpr char kSinkAnswer[] = "stbmedia_host.sink_answer";
constexpr auto kSinkRequestPoll = std::chrono::milliseconds(50);

// Answers sink requests until `stop` is set.
void answerSinkRequests(const std::atomic<bool>* stop) {
  std::string answered;
  while (!stop->load()) {
    char request[PROP_VALUE_MAX];
    property_get(kSinkRequest, request, "");
    int type = 0;
    char token[PROP_VALUE_MAX];
    if (request[0] != '\0' && answered != request && sscanf(request, "%d %63s", &type, token) == 2 &&
        type >= kFirstInjecterType && type <= kLastInjecterType) {
      const qvhdi::sim::SinkCounts c = qvhdi::sim::sinkCounts(qv_frontend_type2handle(type));
      const std::string answer = std::string(token) + " " + std::to_string(c.bytes);
      if (property_set(kSinkAnswer, answer.c_str()) == 0) answered = request;
    }
    std::this_thread::sleep_for(kSinkRequestPoll);
  }
}

}  // namespace

int main() {
  // The stop signals are taken by sigwait below; blocked before any thread
  // starts, so that every thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  portting_init();
  android::hardware::configureRpcThreadpool(2, true);
  std::thread([] { android::hardware::joinRpcThreadpool(); }).detach();
  android::sp<stbmediahost::StbmediaService> service = new stbmediahost::StbmediaService(true);
  if (service->registerAsService("default") != android::OK) {
    fprintf(stderr, "stbmedia_host: cannot register IStbmedia/default\n");
    return 1;
  }
  std::atomic<bool> stopAnswering{false};
  std::thread sinkAnswers(answerSinkRequests, &stopAnswering);
  printf("stbmedia_host: serving IStbmedia/default\n");
  fflush(stdout);

  int sig = 0;
  while (sigwait(&stop, &sig) != 0) {
  }
  stopAnswering.store(true);
  sinkAnswers.join();
  printf("stbmedia_host: stopping (signal %d)\n", sig);
  if (qv_inject_url_data_disconnect != nullptr) {
    for (int i = 0; i < kInjectionSlots; ++i) qv_inject_url_data_disconnect();
  }
  printInjected();
  portting_term();
  fflush(stdout);
  // The binder pool threads never return from joinRpcThreadpool; end the
  // process without running static destructors under them.
  _exit(0);
}
