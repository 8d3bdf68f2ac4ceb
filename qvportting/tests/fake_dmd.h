#pragma once
// A scripted demodulator driver (qv_hdi_dmd_*) for the porting layer's unit
// tests: every call is logged in order, answers what the test scripted
// (default 0), opens hand out handles from a counter, and registered
// callbacks are kept per handle so that a test can raise driver reports.
// Thread-safe; callbacks are called without the fake's lock.
#include <stdint.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <qv_dmd/qv_hdi_dmd.h>

namespace porttingtest {

struct DmdCall {
  std::string fn;
  std::vector<uint64_t> args;  // scalars, handles, callback addresses, record words
};

struct DmdSlot {
  uint32_t type;
  qv_hdi_dmd_callback_t callback;
  uint32_t hold_back;
};

class FakeDmd {
 public:
  static FakeDmd& get();

  void reset();
  void setResult(const std::string& fn, int rc);  // every later call of fn
  void queueResults(const std::string& fn, const std::vector<int>& rcs);  // used first, in order
  // Words that the query functions write through their out-parameter (also
  // when they fail): queued ones first, one per call, then the set one.
  void setOutput(const std::string& fn, const std::vector<uint32_t>& words);
  void queueOutputs(const std::string& fn, const std::vector<std::vector<uint32_t>>& outs);
  void failOpenOf(uint32_t type);                 // opens of that type fail

  std::vector<DmdCall> calls() const;
  std::vector<DmdCall> callsOf(const std::string& fn) const;
  void clearCalls();

  qv_handle_t handleOf(uint32_t type) const;  // QV_INVALID_ID when not opened
  std::vector<DmdSlot> slots(qv_handle_t handle) const;

  // Calls every lock-status (LNB-power) callback of the handle that is not
  // held back, on the calling thread.
  void raiseLock(qv_handle_t handle, uint32_t old_status, uint32_t new_status);
  void raiseLnb(qv_handle_t handle, int32_t old_status, int32_t new_status);
  void raiseBlindScan(qv_handle_t handle, uint32_t status, qv_hdi_dmd_sat_blindscan_data_s* p_data);

  // Used by the driver functions.
  int enter(const std::string& fn, std::vector<uint64_t> args);
  std::vector<uint32_t> output(const std::string& fn);
  int open(qv_handle_t* p_handle, uint32_t type);
  int registerCallback(qv_handle_t handle, const qv_hdi_dmd_reg_params_s& reg);
  int configCallback(qv_handle_t handle, qv_hdi_dmd_callback_t cb, uint32_t op);

 private:
  std::vector<qv_hdi_dmd_callback_t> deliverable(qv_handle_t handle, uint32_t type) const;

  mutable std::mutex mu_;
  std::vector<DmdCall> calls_;
  std::map<std::string, int> results_;
  std::map<std::string, std::vector<int>> queued_results_;
  std::map<std::string, std::vector<uint32_t>> outputs_;
  std::map<std::string, std::vector<std::vector<uint32_t>>> queued_outputs_;
  std::set<uint32_t> failing_types_;
  std::map<uint32_t, qv_handle_t> opened_;
  std::map<qv_handle_t, std::vector<DmdSlot>> slots_;
  uint32_t next_handle_ = 0x1000;
};

}  // namespace porttingtest
