#pragma once
// Test and benchmark support: a private network of the calling process.
//
// enterPrivateNetwork() moves the calling process into a network namespace of
// its own whose only interface is loopback, brought up with multicast and with
// the route 224.0.0.0/4 on it. Multicast sent there never leaves the machine,
// and a group joined on "any interface" lands on loopback.
//
// As root it unshares only the network namespace. Otherwise it unshares a
// user namespace with it, mapping the caller's own uid and gid, so files keep
// their owners. The kernel refuses a new user namespace to a process that has
// more than one thread: call it FIRST, before anything starts a thread (a
// test fixture forks a child and calls it there, or a program calls it at the
// top of main), and fork senders and receivers afterwards. Children forked
// later share the namespace. Under ThreadSanitizer the runtime runs a thread
// of its own, so there only root gets in.
//
// Returns false, with the reason in *whyNot (when not null), when the system
// refuses namespaces or the network cannot be set up; callers then skip. The
// process may already have left its old network namespace when a later step
// fails, so a caller that gets false must not send multicast.
#include <string>

namespace stb::testing {

bool enterPrivateNetwork(std::string* whyNot);

// Whether a UDP socket of this process's network is bound to `port` (read
// from the kernel's table, so it sees the sockets of other processes of the
// namespace and touches no descriptor of another thread).
bool udpPortBound(int port);
// Waits up to `timeout_ms` until one is.
bool waitUdpPortBound(int port, int timeout_ms = 20000);

}  // namespace stb::testing
