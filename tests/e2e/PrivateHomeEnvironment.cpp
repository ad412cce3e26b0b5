// The test process itself never sees the real home folder: HOME and XDG_* point into a private folder for the
// whole run, and the zone is fixed so that the answers' instants are known.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::e2e {
namespace {

class PrivateHomeEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = "/tmp/qe-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        ::setenv("HOME", root_.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            ::setenv(name, (root_ + "/" + name).c_str(), 1);
        }
        ::setenv("TMPDIR", root_.c_str(), 1);
        ::setenv("TZ", "Europe/Paris", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

[[maybe_unused]] const ::testing::Environment* const privateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

} // namespace
} // namespace quorvel::e2e
