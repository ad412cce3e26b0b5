// How long a socket's path may be, and what is said of a longer one.
#include "Platform/System/SocketPathLimit.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::platform {
namespace {

TEST(SocketPathLimitTest, APathFitsUpToTheAddressLessItsNulAndALongerOneIsToldWithTheRemedy) {
    EXPECT_EQ(SocketPathLimit::maximumBytes(), 107u);
    EXPECT_TRUE(SocketPathLimit::fits("/" + std::string(106, 'a')));
    EXPECT_FALSE(SocketPathLimit::fits("/" + std::string(107, 'a')));

    const std::string path = "/tmp/" + std::string(195, 'p');
    EXPECT_EQ(SocketPathLimit::problem(path),
              "The socket path is too long: a Unix socket path may have at most 107 bytes, and this one has "
              "200. Set QUORVEL_SOCKET to a shorter "
              "absolute path. The path: " +
                  path);
}

} // namespace
} // namespace quorvel::platform
