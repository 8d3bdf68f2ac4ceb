// The scripted demodulator driver of the porting layer's unit tests.
#include "fake_dmd.h"

#include <algorithm>

namespace porttingtest {

FakeDmd& FakeDmd::get() {
  static FakeDmd* f = new FakeDmd;
  return *f;
}

void FakeDmd::reset() {
  std::lock_guard<std::mutex> l(mu_);
  calls_.clear();
  results_.clear();
  failing_types_.clear();
  opened_.clear();
  slots_.clear();
}

void FakeDmd::setResult(const std::string& fn, int rc) {
  std::lock_guard<std::mutex> l(mu_);
  results_[fn] = rc;
}

void FakeDmd::failOpenOf(uint32_t type) {
  std::lock_guard<std::mutex> l(mu_);
  failing_types_.insert(type);
}

std::vector<DmdCall> FakeDmd::calls() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_;
}

std::vector<DmdCall> FakeDmd::callsOf(const std::string& fn) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<DmdCall> out;
  for (const DmdCall& c : calls_) {
    if (c.fn == fn) out.push_back(c);
  }
  return out;
}

void FakeDmd::clearCalls() {
  std::lock_guard<std::mutex> l(mu_);
  calls_.clear();
}

qv_handle_t FakeDmd::handleOf(uint32_t type) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = opened_.find(type);
  return it == opened_.end() ? QV_INVALID_ID : it->second;
}

std::vector<DmdSlot> FakeDmd::slots(qv_handle_t handle) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = slots_.find(handle);
  return it == slots_.end() ? std::vector<DmdSlot>{} : it->second;
}

int FakeDmd::enter(const std::string& fn, std::vector<uint64_t> args) {
  std::lock_guard<std::mutex> l(mu_);
  calls_.push_back({fn, std::move(args)});
  auto it = results_.find(fn);
  return it == results_.end() ? 0 : it->second;
}

int FakeDmd::open(qv_handle_t* p_handle, uint32_t type) {
  std::lock_guard<std::mutex> l(mu_);
  if (failing_types_.count(type) != 0) return QV_FAILED;
  const qv_handle_t h = next_handle_++;
  opened_[type] = h;
  *p_handle = h;
  return QV_SUCCESS;
}

int FakeDmd::registerCallback(qv_handle_t handle, const qv_hdi_dmd_reg_params_s& reg) {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<DmdSlot>& s = slots_[handle];
  for (const DmdSlot& slot : s) {
    if (slot.callback == reg.p_callback) return QV_ERROR_BAD_PARAMETER;
  }
  s.push_back({reg.type, reg.p_callback, reg.hold_back});
  return QV_SUCCESS;
}

int FakeDmd::configCallback(qv_handle_t handle, qv_hdi_dmd_callback_t cb, uint32_t op) {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<DmdSlot>& s = slots_[handle];
  bool found = false;
  for (auto it = s.begin(); it != s.end();) {
    if (cb != nullptr && it->callback != cb) {
      ++it;
      continue;
    }
    found = true;
    if (op == QV_HDI_DMD_CB_REMOVE) {
      it = s.erase(it);
    } else {
      it->hold_back = op;
      ++it;
    }
  }
  return found || cb == nullptr ? QV_SUCCESS : QV_ERROR_BAD_PARAMETER;
}

std::vector<qv_hdi_dmd_callback_t> FakeDmd::deliverable(qv_handle_t handle, uint32_t type) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<qv_hdi_dmd_callback_t> out;
  auto it = slots_.find(handle);
  if (it == slots_.end()) return out;
  for (const DmdSlot& slot : it->second) {
    if (slot.type == type && slot.hold_back == QV_HDI_DMD_CB_DELIVER) out.push_back(slot.callback);
  }
  return out;
}

void FakeDmd::raiseLock(qv_handle_t handle, uint32_t old_status, uint32_t new_status) {
  for (qv_hdi_dmd_callback_t cb : deliverable(handle, QV_HDI_DMD_CALLBACK_LOCK_STATUS)) {
    reinterpret_cast<qv_hdi_dmd_lock_callback_t>(cb)(handle, static_cast<qv_hdi_dmd_fe_status_e>(old_status),
                                                     static_cast<qv_hdi_dmd_fe_status_e>(new_status));
  }
}

void FakeDmd::raiseLnb(qv_handle_t handle, int32_t old_status, int32_t new_status) {
  for (qv_hdi_dmd_callback_t cb : deliverable(handle, QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS)) {
    reinterpret_cast<qv_hdi_dmd_lnb_pwr_callback_t>(cb)(handle, old_status, new_status);
  }
}

void FakeDmd::raiseBlindScan(qv_handle_t handle, uint32_t status, qv_hdi_dmd_sat_blindscan_data_s* p_data) {
  for (qv_hdi_dmd_callback_t cb : deliverable(handle, QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN)) {
    reinterpret_cast<qv_hdi_dmd_blindscan_callback_t>(cb)(handle, status, p_data);
  }
}

}  // namespace porttingtest

using porttingtest::FakeDmd;

namespace {
uint64_t fnWord(qv_hdi_dmd_callback_t cb) { return reinterpret_cast<uint64_t>(cb); }
}  // namespace

extern "C" {

int qv_hdi_dmd_init(const qv_hdi_dmd_init_paras_s* p) {
  return FakeDmd::get().enter("qv_hdi_dmd_init", {p ? p->task_priority : 0xFFFFFFFFu});
}

int qv_hdi_dmd_term(const void* p) {
  return FakeDmd::get().enter("qv_hdi_dmd_term", {p != nullptr ? 1u : 0u});
}

int qv_hdi_dmd_open(qv_handle_t* dmd_handle, const qv_hdi_dmd_open_paras_s* p) {
  const uint32_t type = p ? p->fe_type : 0;
  const int rc = FakeDmd::get().enter("qv_hdi_dmd_open", {type, p ? p->open_word : 0});
  if (rc != 0) return rc;
  return FakeDmd::get().open(dmd_handle, type);
}

int qv_hdi_dmd_register_callback(qv_handle_t h, const qv_hdi_dmd_reg_params_s* p) {
  const int rc = FakeDmd::get().enter(
      "qv_hdi_dmd_register_callback", {h, p ? p->type : 0, p ? fnWord(p->p_callback) : 0, p ? p->hold_back : 0});
  if (rc != 0 || p == nullptr) return rc != 0 ? rc : QV_ERROR_BAD_PARAMETER;
  return FakeDmd::get().registerCallback(h, *p);
}

int qv_hdi_dmd_config_callback(qv_handle_t h, qv_hdi_dmd_callback_t cb, uint32_t op) {
  const int rc = FakeDmd::get().enter("qv_hdi_dmd_config_callback", {h, fnWord(cb), op});
  if (rc != 0) return rc;
  return FakeDmd::get().configCallback(h, cb, op);
}

}  // extern "C"
