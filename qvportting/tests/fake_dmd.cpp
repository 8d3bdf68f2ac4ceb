// The scripted demodulator driver of the porting layer's unit tests.
#include "fake_dmd.h"

#include <string.h>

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
  queued_results_.clear();
  outputs_.clear();
  queued_outputs_.clear();
  failing_types_.clear();
  opened_.clear();
  slots_.clear();
}

void FakeDmd::setResult(const std::string& fn, int rc) {
  std::lock_guard<std::mutex> l(mu_);
  results_[fn] = rc;
}

void FakeDmd::queueResults(const std::string& fn, const std::vector<int>& rcs) {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<int>& q = queued_results_[fn];
  q.insert(q.end(), rcs.begin(), rcs.end());
}

void FakeDmd::setOutput(const std::string& fn, const std::vector<uint32_t>& words) {
  std::lock_guard<std::mutex> l(mu_);
  outputs_[fn] = words;
}

void FakeDmd::queueOutputs(const std::string& fn, const std::vector<std::vector<uint32_t>>& outs) {
  std::lock_guard<std::mutex> l(mu_);
  auto& q = queued_outputs_[fn];
  q.insert(q.end(), outs.begin(), outs.end());
}

std::vector<uint32_t> FakeDmd::output(const std::string& fn) {
  std::lock_guard<std::mutex> l(mu_);
  auto q = queued_outputs_.find(fn);
  if (q != queued_outputs_.end() && !q->second.empty()) {
    std::vector<uint32_t> w = q->second.front();
    q->second.erase(q->second.begin());
    return w;
  }
  auto it = outputs_.find(fn);
  return it == outputs_.end() ? std::vector<uint32_t>{} : it->second;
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
  auto q = queued_results_.find(fn);
  if (q != queued_results_.end() && !q->second.empty()) {
    const int rc = q->second.front();
    q->second.erase(q->second.begin());
    return rc;
  }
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

// Copies the scripted words of fn over the out-record (at most its size).
void writeOut(const std::string& fn, void* p_out, size_t size) {
  const std::vector<uint32_t> w = FakeDmd::get().output(fn);
  if (p_out != nullptr && !w.empty()) memcpy(p_out, w.data(), std::min(size, w.size() * 4));
}

std::vector<uint64_t> scanArgs(qv_handle_t h, const qv_hdi_dmd_scan_info_s* p, uint32_t wait, int32_t timeout_ms) {
  std::vector<uint64_t> a{h};
  for (size_t i = 0; i < QV_HDI_DMD_SCAN_WORDS; ++i) a.push_back(p ? p->word[i] : 0xFFFFFFFFu);
  a.push_back(wait);
  a.push_back(static_cast<uint32_t>(timeout_ms));
  return a;
}

int queryWord(const char* fn, qv_handle_t h, void* p_out, size_t size) {
  const int rc = FakeDmd::get().enter(fn, {h});
  writeOut(fn, p_out, size);
  return rc;
}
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

int qv_hdi_dmd_start_scan(qv_handle_t h, const qv_hdi_dmd_scan_info_s* p, uint32_t wait, int32_t timeout_ms) {
  return FakeDmd::get().enter("qv_hdi_dmd_start_scan", scanArgs(h, p, wait, timeout_ms));
}

int qv_hdi_dmd_force_start_scan(qv_handle_t h, const qv_hdi_dmd_scan_info_s* p, uint32_t wait,
                                int32_t timeout_ms) {
  return FakeDmd::get().enter("qv_hdi_dmd_force_start_scan", scanArgs(h, p, wait, timeout_ms));
}

int qv_hdi_dmd_disconnect(qv_handle_t h) { return FakeDmd::get().enter("qv_hdi_dmd_disconnect", {h}); }

int qv_hdi_dmd_get_connect_status(qv_handle_t h, qv_hdi_dmd_fe_status_e* p_status) {
  return queryWord("qv_hdi_dmd_get_connect_status", h, p_status, sizeof *p_status);
}

int qv_hdi_dmd_get_scan_info(qv_handle_t h, qv_hdi_dmd_scan_info_s* p_scan_info) {
  return queryWord("qv_hdi_dmd_get_scan_info", h, p_scan_info, sizeof *p_scan_info);
}

int qv_hdi_dmd_get_signal_quality(qv_handle_t h, int32_t* p_quality) {
  return queryWord("qv_hdi_dmd_get_signal_quality", h, p_quality, sizeof *p_quality);
}

int qv_hdi_dmd_get_signal_strength(qv_handle_t h, int32_t* p_strength) {
  return queryWord("qv_hdi_dmd_get_signal_strength", h, p_strength, sizeof *p_strength);
}

// The scripted word is the float's bit pattern.
int qv_hdi_dmd_get_bert(qv_handle_t h, float* p_bert) {
  return queryWord("qv_hdi_dmd_get_bert", h, p_bert, sizeof *p_bert);
}

// Logs the handle, the record's eight words, whether the message pointer is
// set, then the diseqc_len bytes it points to (read as the driver would).
int qv_hdi_dmd_sat_config_lnb(qv_handle_t h, const qv_hdi_dmd_lnb_info_s* p) {
  std::vector<uint64_t> a{h};
  if (p != nullptr) {
    a.insert(a.end(), {p->cmd, p->power, p->voltage, p->unused, p->tone, p->tone_burst, p->response,
                       p->diseqc_len, p->p_diseqc != nullptr ? 1u : 0u});
    if (p->p_diseqc != nullptr) {
      for (uint32_t i = 0; i < p->diseqc_len; ++i) a.push_back(p->p_diseqc[i]);
    }
  }
  return FakeDmd::get().enter("qv_hdi_dmd_sat_config_lnb", std::move(a));
}

int qv_hdi_dmd_get_channel_num(qv_handle_t h, int32_t* p_channel_num) {
  return queryWord("qv_hdi_dmd_get_channel_num", h, p_channel_num, sizeof *p_channel_num);
}

// The record is 36 bytes.
int qv_hdi_dmd_get_channel_info(qv_handle_t h, uint32_t index, void* p_channel_info, uint32_t extra) {
  const int rc = FakeDmd::get().enter("qv_hdi_dmd_get_channel_info",
                                      {h, index, p_channel_info != nullptr ? 1u : 0u, extra});
  writeOut("qv_hdi_dmd_get_channel_info", p_channel_info, 36);
  return rc;
}

}  // extern "C"
