// The README quotes sentences the windows show; these keep each quote equal to the product's text.

#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelCore/Assistants/AssistantDetail.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel {
namespace {

/// The README with every run of white space (its line breaks included) as one space.
std::string readmeText() {
    std::ifstream in(std::filesystem::path(QUORVEL_TEST_SOURCE_DIR) / "README.md");
    std::ostringstream text;
    text << in.rdbuf();
    std::string flowing;
    for (const char c : text.str()) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (flowing.empty() || flowing.back() == ' ')) {
            continue;
        }
        flowing.push_back(space ? ' ' : c);
    }
    return flowing;
}

TEST(ReadmeQuotes, TheLocalAddressPageOnAPortAnotherProgramHolds) {
    const std::string readme = readmeText();
    ASSERT_FALSE(readme.empty());
    // What the Local address page shows when the door fails on its port.
    const std::string shown =
        ConnectionsPane::failureBody(HTTPDoorError::portUnavailable(HTTPDoor::defaultPort).what());
    EXPECT_NE(readme.find("(\"" + shown + "\")"), std::string::npos) << shown;
}

TEST(ReadmeQuotes, TheLineOfAnAssistantNotUpdated) {
    EXPECT_NE(readmeText().find("reads \"" + std::string(ConnectionsPane::notUpdatedLine) + "\""),
              std::string::npos);
}

// The titles of the pages of assistants whose files do not let them in as they stand.
TEST(ReadmeQuotes, ThePagesOfAssistantsWhoseFilesSayOtherwise) {
    using State = AssistantDetail::State;
    const std::string readme = readmeText();
    for (const State& state :
         {State::elsewhere(), State::unreadable(), State::missing(), State::addressOff()}) {
        AssistantDetail page;
        page.state = state;
        const std::string title(page.stateTitle());
        EXPECT_NE(readme.find("\"" + title + "\""), std::string::npos) << title;
    }
}

} // namespace
} // namespace quorvel
