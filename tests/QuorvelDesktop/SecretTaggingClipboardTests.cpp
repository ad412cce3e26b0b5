// The clipboard that the assistants' effects copy through: a configuration carrying the endpoint token is a
// secret on the desktop's clipboard; anything else is plain.

#include "DesktopTestSupport.h"

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelDesktop/Platform/QtClipboard.h"
#include "QuorvelDesktop/Platform/SecretTaggingClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel {
namespace {

TEST(SecretTaggingClipboard, OnlyATextHoldingAMintedKeyIsCopiedAsASecret) {
    const std::string key = AccessKey::mint().presented;
    const std::string configuration =
        AssistantSetup::httpCopySnippet(Assistant::goose, "http://127.0.0.1:13579/mcp", AccessKey{key}).text;
    ASSERT_NE(configuration.find(key), std::string::npos);
    struct Case {
        std::string text;
        bool secret;
    };
    const Case cases[] = {
        {configuration, true},
        {key, true},
        {"Authorization: Bearer " + key + "\n", true},
        {AssistantSetup::copySnippet(Assistant::goose, "/usr/bin/quorvel-mcp").text, false},
        // Cut short, or running on past a key's length: not a key.
        {key.substr(0, key.size() - 1), false},
        {key + "A", false},
        {std::string(AccessKey::prefix), false},
        {"", false},
    };
    desktoptests::application();
    SecretTaggingClipboard clipboard(std::make_shared<QtClipboard>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(clipboard.copy(c.text));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text().toStdString(), c.text);
        EXPECT_EQ(data->hasFormat("x-kde-passwordManagerHint"), c.secret);
        if (c.secret) {
            EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
        }
    }
}

TEST(SecretTaggingClipboard, WithoutADesktopClipboardNothingIsCopied) {
    SecretTaggingClipboard clipboard(nullptr);
    EXPECT_FALSE(clipboard.copy("text"));
}

} // namespace
} // namespace quorvel
