/*
 * Answers permission queries with codes a test fills in and logs every call as a short text. A
 * test sets the public fields, hands the object to a requester as its backend, then compares the
 * call log with the list it expects, so both the texts and their order matter. Status calls and
 * request calls read separate fields, so a request never changes what a later status call returns
 * unless the test sets that field itself.
 */
#pragma once

#include "QuorvelApp/Permissions/PermissionBackend.h"

#include <map>
#include <string>
#include <vector>

namespace quorvel::permissiontests {

/// A backend that answers the codes set on it and records every call in order.
class InMemoryPermissionBackend final : public PermissionBackend {
public:
    std::map<platform::EventKitEntityType, std::int64_t> eventKitCodes;
    platform::EventKitAccessAnswer eventKitAnswer;
    std::int64_t contactsCode = 0;
    bool contactsAnswer = false;
    std::int64_t locationCode = 0;
    std::int64_t locationAnswer = 0;
    std::optional<std::int32_t> automationStatusCode = 0;
    std::optional<std::int32_t> automationRequestCode = 0;

    std::vector<std::string> calls;

    std::int64_t eventKitAuthorizationStatus(platform::EventKitEntityType type) override {
        calls.push_back(type == platform::EventKitEntityType::event ? "eventKitStatus:event"
                                                                    : "eventKitStatus:reminder");
        // Indexing the map inserts 0 for a type no test has set, so an unset entity answers 0
        // instead of throwing.
        return eventKitCodes[type];
    }
    platform::EventKitAccessAnswer requestEventKitFullAccess(platform::EventKitEntityType type) override {
        calls.push_back(type == platform::EventKitEntityType::event ? "eventKitRequest:event"
                                                                    : "eventKitRequest:reminder");
        return eventKitAnswer;
    }
    std::int64_t contactsAuthorizationStatus() override {
        calls.push_back("contactsStatus");
        return contactsCode;
    }
    bool requestContactsAccess() override {
        calls.push_back("contactsRequest");
        return contactsAnswer;
    }
    std::int64_t locationAuthorizationStatus() override {
        calls.push_back("locationStatus");
        return locationCode;
    }
    std::int64_t requestLocationAuthorization() override {
        calls.push_back("locationRequest");
        return locationAnswer;
    }
    std::optional<std::int32_t> automationPermission(const std::string& bundleID, bool askUser) override {
        calls.push_back((askUser ? "automationAsk:" : "automationCheck:") + bundleID);
        // The log prefix and the returned code both follow askUser, so a test can give the silent
        // check and the real question different answers.
        return askUser ? automationRequestCode : automationStatusCode;
    }
    void launchTargetHidden(const std::string& bundleID) override { calls.push_back("launch:" + bundleID); }
};

} // namespace quorvel::permissiontests
