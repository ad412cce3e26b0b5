#pragma once

#include "QuorvelCore/OAuth/PKCE.h"
#include "Support/HttpClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace quorvel::desktop {

/// What a client of the local address sends to be approved: its PKCE verifier and its redirect address.
inline const std::string oauthProbeVerifier = std::string(43, 'v');
inline const std::string oauthProbeCallback = "http://127.0.0.1:33418/callback";

/// A client's name of 183 characters of wide letters, which wraps onto as many lines as such a name can.
inline std::string longClientName() {
    std::string name;
    while (name.size() < 183) {
        name += "WMWMWMW WWMMWW ";
    }
    name.resize(183);
    return name;
}

/// Registers the client `name` at the local address on `port` and starts its authorization, which asks the
/// person in the consent window; its client id and the poll address of the waiting page.
inline std::pair<std::string, std::string> startAuthorization(int port, const std::string& name = "Probe") {
    ::quorvel::testing::HttpClient client(port);
    const ::quorvel::testing::HttpAnswer registered =
        client.request("POST", "/register", {{"Content-Type", "application/json"}},
                       nlohmann::json{{"client_name", name},
                                      {"redirect_uris", {oauthProbeCallback}},
                                      {"token_endpoint_auth_method", "none"}}
                           .dump());
    EXPECT_EQ(registered.status, 201) << registered.body;
    const std::string clientID =
        nlohmann::json::parse(registered.body, nullptr, false).value("client_id", "");
    ::quorvel::testing::HttpClient waitingClient(port);
    const ::quorvel::testing::HttpAnswer waiting = waitingClient.request(
        "GET",
        "/authorize?response_type=code&client_id=" + clientID + "&redirect_uri=" + oauthProbeCallback +
            "&code_challenge=" + PKCE::challenge(oauthProbeVerifier) + "&code_challenge_method=S256&state=s1",
        {});
    EXPECT_EQ(waiting.status, 200) << waiting.body;
    const std::string marker = "url=/authorize?quorvel_waiting=";
    const std::size_t at = waiting.body.find(marker);
    EXPECT_NE(at, std::string::npos) << waiting.body;
    if (at == std::string::npos) {
        return {clientID, {}};
    }
    return {clientID, waiting.body.substr(at + 4, waiting.body.find('"', at) - at - 4)};
}

} // namespace quorvel::desktop
