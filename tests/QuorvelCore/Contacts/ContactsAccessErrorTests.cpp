// The sentences of the contacts adapter's errors.
#include "QuorvelCore/Contacts/ContactsAccessError.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The curly apostrophe is spelled as its three UTF-8 bytes, so the comparison does not depend on
// the source file's encoding. Each what() pointer is read before its temporary error dies at the
// end of the statement.
TEST(ContactsAccessError, Sentences) {
    EXPECT_STREQ(ContactsAccessError::fetchFailed("The operation couldn\xE2\x80\x99t be completed.").what(),
                 "Contacts could not be searched: The operation couldn\xE2\x80\x99t be completed.");
    EXPECT_STREQ(
        ContactsAccessError::denied().what(),
        "Quorvel does not have Contacts access. Click the Quorvel icon in the system tray (or in the "
        "\"Quorvel status\" window "
        "where there is no tray), choose Settings, and switch Contacts off and on again to ask once more. "
        "Then try again.");
}

TEST(ContactsAccessError, CarriesItsCaseAndText) {
    const ContactsAccessError failed = ContactsAccessError::fetchFailed("disk gone");
    EXPECT_EQ(failed.kind(), ContactsAccessError::Case::fetchFailed);
    // The detail is the bare reason, without the "Contacts could not be searched: " that what()
    // puts before it.
    EXPECT_EQ(failed.detail(), "disk gone");
    EXPECT_EQ(ContactsAccessError::denied().kind(), ContactsAccessError::Case::denied);
}

} // namespace
} // namespace quorvel
