#pragma once

// Header only: the tests of the feed's signature, of the updater and of its windowed controller share it.

#include "QuorvelCore/Support/Base64.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace quorvel::testing {

/// An Ed25519 key pair made at run time: its public key and signatures, both as Base64.
class FeedSigningKey {
public:
    FeedSigningKey()
        : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

    std::string publicKey() const {
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return Base64::encoded(raw);
    }

    std::string sign(std::string_view data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return Base64::encoded(signature);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

} // namespace quorvel::testing
