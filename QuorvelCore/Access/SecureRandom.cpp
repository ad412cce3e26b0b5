#include "QuorvelCore/Access/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace quorvel {

void fillSecureRandom(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
        if (RAND_bytes(bytes.data(), static_cast<int>(chunk)) != 1) {
            throw std::runtime_error("the secure random source failed");
        }
        bytes = bytes.subspan(chunk);
    }
}

} // namespace quorvel
