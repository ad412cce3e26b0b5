#include "QuorvelCore/Access/AccessKey.h"

#include "QuorvelCore/Access/SecureRandom.h"
#include "QuorvelCore/Support/Base64.h"

#include <array>

namespace quorvel {

AccessKey AccessKey::mint() {
    std::array<std::uint8_t, secretByteCount> secret{};
    fillSecureRandom(secret);
    AccessKey key{std::string(prefix) + Base64::encoded(secret, Base64::Alphabet::url)};
    secret.fill(0);
    return key;
}

} // namespace quorvel
