// Which addresses are handed on to the user's own programs.
#include "Platform/Desktop/RecordingUrlOpener.h"
#include "QuorvelCore/Sessions/LogCapture.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct UrlCase {
    std::string url;
    UrlOpener::Kind kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase.
void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << c.url;
}

class UrlOpenerKind : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlOpenerKind, OnlyHttpsWithAHostIsOpened) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(UrlOpener::kind(c.url), c.kind) << c.url;

    testing::LogCapture log;
    // A new opener and log for each address keep the counts below free of earlier cases.
    RecordingUrlOpener opener(log.logger());
    EXPECT_EQ(opener.open(c.url), c.kind == UrlOpener::Kind::web);
    EXPECT_EQ(opener.opened().size(), c.kind == UrlOpener::Kind::web ? 1u : 0u);
    // Compares two truths, so it checks both ways: a settings address logs the line exactly once,
    // and for the other kinds a single such line is a failure.
    EXPECT_EQ(log.count("no System Settings on this system") == 1, c.kind == UrlOpener::Kind::systemSettings)
        << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlOpenerKind,
    ::testing::Values(UrlCase{"https://claude.ai/download", UrlOpener::Kind::web},
                      UrlCase{"HTTPS://example.com", UrlOpener::Kind::web},
                      UrlCase{"https://example.com?q=1", UrlOpener::Kind::web},
                      UrlCase{"x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars",
                              UrlOpener::Kind::systemSettings},
                      UrlCase{"http://example.com", UrlOpener::Kind::other},
                      UrlCase{"file:///etc/passwd", UrlOpener::Kind::other},
                      UrlCase{"javascript:alert(1)", UrlOpener::Kind::other},
                      UrlCase{"https://", UrlOpener::Kind::other},
                      UrlCase{"https:///path", UrlOpener::Kind::other},
                      UrlCase{"https://exa mple.com", UrlOpener::Kind::other},
                      UrlCase{"https://example.com/\n", UrlOpener::Kind::other},
                      UrlCase{"", UrlOpener::Kind::other}));

} // namespace
} // namespace quorvel::platform
