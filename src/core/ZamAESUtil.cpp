/*
 * Turns the stored, wrapped contact key and IV into usable ones and runs the contact cipher with
 * them. Both encrypt and decrypt go through heldMaterial, which reads the credential store at each
 * call but deciphers a half again only when its stored text or the wrap settings changed, or when
 * the last try gave nothing. saveKCode therefore need not touch the held copies. These are shared
 * between threads under one mutex, while getKCode and getICode bypass them and decipher afresh.
 */
#include "core/ZamAESUtil.h"

#include <mutex>
#include <utility>

#include "core/AESUtil.h"
#include "core/GetAES.h"
#include "core/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/CredentialStore.h"

namespace {

// One deciphered half, held with what it was deciphered from: a different stored text (a new
// key from the service) or other wrap settings replace it at its next use.
struct HeldHalf {
    std::optional<std::string> wrapped;
    std::string wrapKey;
    std::string wrapIv;
    std::optional<std::string> plain;

    // The caller must hold Held::mutex. A failed unwrap leaves `plain` empty, which makes the
    // first test true again, so the next call retries even with the same stored text.
    const std::optional<std::string>& refresh(const std::optional<std::string>& now) {
        const auto& settings = Settings::current();
        if (!plain || wrapped != now || wrapKey != settings.contactKeyWrapKey ||
            wrapIv != settings.contactKeyWrapIv) {
            wrapped = now;
            wrapKey = settings.contactKeyWrapKey;
            wrapIv = settings.contactKeyWrapIv;
            plain = ZamAESUtil::unwrap(now);
        }
        return plain;
    }
};

struct Held {
    std::mutex mutex;
    HeldHalf key;
    HeldHalf iv;
};

Held& held() {
    static Held h;
    return h;
}

std::optional<std::string> stored(const std::string& account) {
    return platform::CredentialStore::standard().password(ZamAESUtil::kCredentialService, account);
}

// The held key and IV; nothing until both are available.
std::optional<std::pair<std::string, std::string>> heldMaterial() {
    // Both store reads come before the lock, which then covers just the halves in memory.
    const auto wrappedKey = stored(ZamAESUtil::kKCodeAccount);
    const auto wrappedIv = stored(ZamAESUtil::kICodeAccount);
    auto& h = held();
    std::lock_guard lock(h.mutex);
    const auto& key = h.key.refresh(wrappedKey);
    const auto& iv = h.iv.refresh(wrappedIv);
    if (!key || !iv) return std::nullopt;
    // Copies are returned, not references, because another thread may replace the halves once the
    // lock is released.
    return std::make_pair(*key, *iv);
}

}  // namespace

void ZamAESUtil::checkRefresh() {
    if (platform::UserDefaults::standard().string(kRefreshKey) == "1") return;
    GetAES::create()->refresh();
}

bool ZamAESUtil::saveKCode(const std::optional<std::string>& kCode,
                           const std::optional<std::string>& iCode) {
    auto& store = platform::CredentialStore::standard();
    // Read before the first write: the restore below has no other source for the old pair.
    const auto previousKey = stored(kKCodeAccount);
    const auto previousIv = stored(kICodeAccount);
    bool ok = true;
    // The store call stands left of `&& ok` so that it runs even after an earlier failure and a
    // later success cannot hide that failure.
    if (kCode) ok = store.setPassword(kCredentialService, kKCodeAccount, *kCode) && ok;
    if (iCode) ok = store.setPassword(kCredentialService, kICodeAccount, *iCode) && ok;
    if (!ok) {
        // A new key with the old IV deciphers nothing: put back the pair that was there.
        for (const auto& [account, previous] :
             {std::pair{kKCodeAccount, previousKey}, std::pair{kICodeAccount, previousIv}}) {
            if (previous) {
                store.setPassword(kCredentialService, account, *previous);
            } else {
                // No earlier text was found, so going back means removing what may just have been
                // written.
                store.remove(kCredentialService, account);
            }
        }
    }
    return ok;
}

std::optional<std::string> ZamAESUtil::unwrap(const std::optional<std::string>& wrapped) {
    if (!wrapped || wrapped->empty()) return std::nullopt;
    const auto& settings = Settings::current();
    auto plain = AESUtil::decrypt(wrapped, settings.contactKeyWrapKey, settings.contactKeyWrapIv);
    if (!plain || plain->empty()) return std::nullopt;
    return plain;
}

std::optional<std::string> ZamAESUtil::getKCode() {
    return unwrap(stored(kKCodeAccount));
}

std::optional<std::string> ZamAESUtil::getICode() {
    return unwrap(stored(kICodeAccount));
}

bool ZamAESUtil::checkKICODE() {
    return heldMaterial().has_value();
}

std::optional<std::string> ZamAESUtil::decrypt(const std::optional<std::string>& cipher) {
    const auto material = heldMaterial();
    if (!material) return std::string();
    return AESUtil::decrypt(cipher, material->first, material->second);
}

std::optional<std::string> ZamAESUtil::encrypt(const std::optional<std::string>& plain) {
    const auto material = heldMaterial();
    if (!material) return plain;
    return AESUtil::encrypt(plain, material->first, material->second);
}
