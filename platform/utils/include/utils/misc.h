#pragma once
// System-property change notices within a process.
namespace android {
typedef void (*sysprop_change_callback)(void);
void add_sysprop_change_callback(sysprop_change_callback cb, int priority);
// Calls every registered callback, highest priority first.
void report_sysprop_change();
}  // namespace android
