#include "QuorvelCore/Access/AccessKey.h"

#include "QuorvelCore/Access/Base64URL.h"
#include "QuorvelCore/Access/SecureRandom.h"

#include <array>

namespace quorvel {

AccessKey AccessKey::mint() {
    std::array<std::uint8_t, secretByteCount> secret{};
    fillSecureRandom(secret);
    AccessKey key{std::string(prefix) + Base64URL::encodedUnpadded(secret)};
    secret.fill(0);
    return key;
}

} // namespace quorvel
