// Texts with a secret in them as the windows show them.
#include "QuorvelDesktop/Views/SecretText.h"

#include "QuorvelCore/Connections/EndpointToken.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Every place the secret stands in a text is masked, and nothing else changes; revealed, or with no secret
// to look for, the text is as it was.
TEST(SecretText, EverySecretInATextIsMaskedUnlessRevealed) {
    const std::string mask = EndpointToken::masked();
    struct Case {
        const char* name;
        std::string text;
        std::string secret;
        std::string masked;
    };
    const Case cases[] = {
        {"alone", "quorvel_abc", "quorvel_abc", mask},
        {"in a header", R"("Authorization": "Bearer quorvel_abc")", "quorvel_abc",
         R"("Authorization": "Bearer )" + mask + "\""},
        {"twice", "--header quorvel_abc --env quorvel_abc.", "quorvel_abc",
         "--header " + mask + " --env " + mask + "."},
        {"absent", "http://127.0.0.1:13579/mcp", "quorvel_abc", "http://127.0.0.1:13579/mcp"},
        {"no secret", "Bearer quorvel_abc", "", "Bearer quorvel_abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretText::shown(c.text, c.secret, false), c.masked);
        EXPECT_EQ(SecretText::shown(c.text, c.secret, true), c.text);
        EXPECT_EQ(SecretText::holds(c.text, c.secret), c.masked != c.text);
    }
}

} // namespace
} // namespace quorvel
