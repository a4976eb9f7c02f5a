#pragma once

#include <optional>
#include <string>

// The key and IV of the contact fields that the messaging service sends enciphered. The service
// provisions them once per login (GetAES), itself enciphered with the deployment's wrap key and IV
// (settings secrets.contactKeyWrapKey / contactKeyWrapIv). The material is kept as received in the
// credential store, never in the user defaults and never in a log. The deciphered key and IV are
// held in memory, together with the stored texts they came from, so that newly stored material
// takes effect at its next use. Class operations; thread-safe.
class ZamAESUtil {
  public:
    ZamAESUtil() = delete;

    static inline const std::string kCredentialService = "tivola.contactKey";
    static inline const std::string kKCodeAccount = "AESKCode";
    static inline const std::string kICodeAccount = "AESICode";
    static inline const std::string kRefreshKey = "refreshAES";

    // Starts a fetch (GetAES) unless `refreshAES` is "1".
    static void checkRefresh();
    // Stores each given text as received; an absent one leaves its item as it was. Answers
    // whether every given text was stored; when one could not be, both items are put back.
    static bool saveKCode(const std::optional<std::string>& kCode,
                          const std::optional<std::string>& iCode);
    // The stored key (IV) text deciphered with the wrap key and IV; nothing when nothing is stored
    // or it does not decipher.
    static std::optional<std::string> getKCode();
    static std::optional<std::string> getICode();
    // Whether both deciphered texts are available (loads each the first time it is there).
    static bool checkKICODE();
    // A contact field deciphered with the provisioned key and IV; "" while they are not
    // available, nothing when the text does not decipher.
    static std::optional<std::string> decrypt(const std::optional<std::string>& cipher);
    // The plain text enciphered with the provisioned key and IV; unchanged while they are not
    // available.
    static std::optional<std::string> encrypt(const std::optional<std::string>& plain);

    // The text deciphered with the wrap key and IV of the settings; nothing when it is absent,
    // empty or does not decipher to a non-empty text.
    static std::optional<std::string> unwrap(const std::optional<std::string>& wrapped);
};
