// Writes 200 multi-line messages from each of four threads.
#include <android/log.h>

#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  std::string p = argc > 1 ? argv[1] : "0";
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&p, t] {
      for (int i = 0; i < 200; ++i) {
        std::string filler(500, char('a' + t));
        __android_log_print(ANDROID_LOG_DEBUG, "child", "p%s t%d i%d\n%s\tend", p.c_str(), t, i,
                            filler.c_str());
      }
    });
  }
  for (auto& t : ts) t.join();
  return 0;
}
