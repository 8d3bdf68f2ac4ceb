#include <ifacetest/rig.h>

#include <sstream>

namespace ifacetest {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;

namespace {

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Layout of the 16-byte string and vector objects: data pointer, then the
// 32-bit length or element count at byte 8.
uint32_t countOf(const void* obj) {
    uint32_t n;
    memcpy(&n, static_cast<const uint8_t*>(obj) + 8, sizeof(n));
    return n;
}

std::string fail(size_t i, const std::string& w, const std::string& why) {
    return "item " + std::to_string(i) + " (" + w + "): " + why;
}

}  // namespace

std::string checkItems(const Parcel& p, const char* token, const std::string& items) {
    p.setDataPosition(0);
    if (token != nullptr && !p.enforceInterface(token)) {
        return std::string("interface token is not ") + token;
    }
    auto ws = words(items);
    for (size_t i = 0; i < ws.size(); ++i) {
        const std::string& w = ws[i];
        status_t err = OK;
        if (w == "u16") {
            uint16_t v;
            err = p.readUint16(&v);
        } else if (w == "u32") {
            uint32_t v;
            err = p.readUint32(&v);
        } else if (w == "i32") {
            int32_t v;
            err = p.readInt32(&v);
        } else if (w == "i64") {
            int64_t v;
            err = p.readInt64(&v);
        } else if (w == "binder") {
            ::android::sp<::android::hardware::IBinder> b;
            err = p.readNullableStrongBinder(&b);
        } else if (w == "status") {
            ::android::hardware::Status st;
            err = ::android::hardware::readFromParcel(&st, p);
        } else if (w == "str") {
            size_t h;
            const void* obj = nullptr;
            err = p.readBuffer(16, &h, &obj);
            if (err == OK) {
                size_t c;
                const void* chars = nullptr;
                err = p.readEmbeddedBuffer(countOf(obj) + 1, &c, h, 0, &chars);
            }
        } else if (w.rfind("vec:", 0) == 0 || w == "vecstr") {
            size_t esize = w == "vecstr" ? 16 : std::stoul(w.substr(4));
            size_t h;
            const void* obj = nullptr;
            err = p.readBuffer(16, &h, &obj);
            if (err != OK) return fail(i, w, "vector object: " + std::to_string(err));
            uint32_t n = countOf(obj);
            size_t c;
            const void* arr = nullptr;
            err = p.readNullableEmbeddedBuffer(n * esize, &c, h, 0, &arr);
            if (err == OK && w == "vecstr") {
                for (uint32_t k = 0; k < n && err == OK; ++k) {
                    size_t g;
                    const void* chars = nullptr;
                    err = p.readEmbeddedBuffer(countOf(static_cast<const uint8_t*>(arr) + 16 * k) + 1, &g, c,
                                               16 * k, &chars);
                }
            }
        } else {
            return fail(i, w, "unknown item kind in the test table");
        }
        if (err != OK) return fail(i, w, "read failed with " + std::to_string(err));
    }
    if (p.dataAvail() != 0) {
        return "parcel holds " + std::to_string(p.dataAvail()) + " bytes after the expected items";
    }
    p.setDataPosition(0);
    return "";
}

status_t CaptureBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                 TransactCallback callback) {
    Transaction t;
    t.code = code;
    t.flags = flags;
    if (!token.empty()) t.requestMismatch = checkItems(data, token.c_str(), requestItems);
    data.setDataPosition(0);
    if (failWith != OK) {
        t.result = failWith;
        std::lock_guard<std::mutex> l(mu_);
        log_.push_back(t);
        return failWith;
    }
    const std::string expectReply = replyItems;
    status_t r = target_->transact(code, data, reply, flags, [&](Parcel& rp) {
        t.replied = true;
        if (expectReply != "-") t.replyMismatch = checkItems(rp, nullptr, expectReply);
        rp.setDataPosition(0);
        if (callback) callback(rp);
    });
    if (!t.replied && r == OK && !(flags & FLAG_ONEWAY)) {
        // The stub answered by returning: the reply parcel goes back as is.
        if (expectReply != "-") t.replyMismatch = checkItems(*reply, nullptr, expectReply);
        reply->setDataPosition(0);
        if (callback) callback(*reply);
        t.replied = true;
    }
    t.result = r;
    std::lock_guard<std::mutex> l(mu_);
    log_.push_back(t);
    return r;
}

}  // namespace ifacetest

