// The messaging host's key provisioning: "/bekt/android/getper.action" answers the contact-data
// key and IV, each enciphered with the deployment's wrap key and IV from the settings.
#include <algorithm>

#include "core/Settings.h"
#include "platform/security/Crypto.h"
#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/ServiceCipher.h"

namespace standin {

namespace {

constexpr size_t kBlock = 16;

// Makes a field of exactly 16 bytes, the AES-128 key and block size: a 5-character text is
// followed by 11 zero bytes, and a text of 20 characters loses its last 4.
std::string keyField(const std::string& text) {
    std::string field(kBlock, '\0');
    field.replace(0, std::min(text.size(), kBlock), text, 0, kBlock);
    return field;
}

}  // namespace

std::optional<std::string> serviceEncrypt(const std::string& plain, const std::string& key,
                                          const std::string& iv) {
    std::string data = plain;
    // PKCS#7 padding: n runs from 1 to 16 and each added byte holds n. A 16-byte text gets a whole
    // extra block, 32 bytes in all, so the padding can always be told from the data.
    const size_t n = kBlock - data.size() % kBlock;
    data.append(n, static_cast<char>(n));
    const auto cipher = platform::crypto::aes128CbcEncrypt(data, keyField(key), keyField(iv));
    if (!cipher) return std::nullopt;
    return platform::crypto::base64Encode(*cipher);
}

ContactKey contactKey(const nlohmann::json& modelData) {
    ContactKey k{"K7mQ2xLp9Za4Rt6B", "5820193746152830"};
    const auto it = modelData.find("contactKey");
    // The key and the IV are overridden separately; a missing or non-string member leaves the
    // default of that one in place.
    if (it != modelData.end() && it->is_object()) {
        if (it->contains("key") && (*it)["key"].is_string()) k.key = (*it)["key"];
        if (it->contains("iv") && (*it)["iv"].is_string()) k.iv = (*it)["iv"];
    }
    return k;
}

void installAccountKeyEndpoints(Server& server) {
    server.handle("POST", "/bekt/android/getper.action", [](const RecordedRequest&, Model& model) {
        const auto& settings = Settings::current();
        const ContactKey k = contactKey(model.data);
        const auto uname =
            serviceEncrypt(k.key, settings.contactKeyWrapKey, settings.contactKeyWrapIv);
        const auto uid =
            serviceEncrypt(k.iv, settings.contactKeyWrapKey, settings.contactKeyWrapIv);
        // "uname" carries the key and "uid" the IV. If either fails to encipher, neither is sent,
        // so a client never gets half a pair.
        if (!uname || !uid) return Reply::json({{"_rc", "error"}});
        return Reply::json({{"_rc", "success"}, {"uname", *uname}, {"uid", *uid}});
    });
}

}  // namespace standin
