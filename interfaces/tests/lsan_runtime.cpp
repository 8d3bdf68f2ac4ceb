// The runtime keeps the epoll entry of its listening socket for the life of
// the process (reported to the runtime's developer); do not count it as a
// leak of the interface code under test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:ensureListening\n";
}
