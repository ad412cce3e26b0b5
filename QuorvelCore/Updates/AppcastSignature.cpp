#include "QuorvelCore/Updates/AppcastSignature.h"

#include "QuorvelCore/Support/Base64.h"

#include <openssl/evp.h>

#include <memory>

namespace quorvel::AppcastSignature {

bool isValid(std::optional<std::string_view> signature, std::string_view data, std::string_view publicKey) {
    if (!signature || signature->empty()) {
        return false;
    }
    const auto signatureBytes = Base64::decoded(*signature);
    if (!signatureBytes) {
        return false;
    }
    const auto keyBytes = Base64::decoded(publicKey);
    if (!keyBytes || keyBytes->size() != 32) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(keyBytes->data()),
                                    keyBytes->size()),
        &EVP_PKEY_free);
    if (!key) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signatureBytes->data()),
                            signatureBytes->size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

} // namespace quorvel::AppcastSignature
