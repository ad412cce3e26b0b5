#include "QuorvelCore/Network/NetworkPledge.h"

#include "QuorvelCore/Support/URLComponents.h"
#include "QuorvelCore/Telemetry/Telemetry.h"

#include <algorithm>

namespace quorvel::NetworkPledge {
namespace {

std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; });
    return out;
}

bool hasDotSegment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

bool hasEncodedSlash(std::string_view rawPath) {
    return rawPath.find("%2F") != std::string_view::npos || rawPath.find("%2f") != std::string_view::npos;
}

} // namespace

std::vector<NetworkDestination> table(std::string_view telemetryAddress) {
    std::string ingestionHost;
    if (const auto url = URLComponents::parseServerAddress(telemetryAddress)) {
        ingestionHost = lowerCased(*url->host);
    }
    return {
        {NetworkPurpose::update, std::string(productHost), "/appcast.xml",
         "nothing but the request itself: Quorvel's updater asks for the signed feed and reads the version "
         "numbers in it"},
        {NetworkPurpose::telemetry, std::move(ingestionHost), "/",
         "only the event's name (install or activation), this build's version number, the random identifier "
         "for this install and the instant it happened, with the project token that names Quorvel at the "
         "service"},
        {NetworkPurpose::telemetry, "", "/array/",
         "nothing: the analytics client would send only the project token, in the address, when it asks for "
         "its own settings, and Quorvel's client never asks"},
        {NetworkPurpose::weather, std::string(weatherHost), "/",
         "the coordinates of the place asked about, and the app's own identity, which is how Apple decides "
         "to "
         "answer. This is Apple's WeatherKit framework talking to Apple; it happens only when a weather tool "
         "is "
         "called, and never carries this computer's location \u2014 the weather tools take place names"},
    };
}

const std::vector<NetworkDestination>& destinations() {
    static const std::vector<NetworkDestination> rows = table(Telemetry::host());
    return rows;
}

std::vector<NetworkDestination> destinations(NetworkPurpose purpose) {
    std::vector<NetworkDestination> rows;
    for (const NetworkDestination& row : destinations()) {
        if (row.purpose == purpose) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<std::string> namedHosts(const std::vector<NetworkDestination>& rows) {
    std::vector<std::string> hosts;
    for (const NetworkDestination& row : rows) {
        if (!row.host.empty() && std::find(hosts.begin(), hosts.end(), row.host) == hosts.end()) {
            hosts.push_back(row.host);
        }
    }
    return hosts;
}

void validate(std::string_view url, const std::vector<NetworkDestination>& allowed,
              const std::vector<NetworkDestination>& table) {
    const auto refuse = [&](std::string reason) {
        throw PledgeViolation(std::string(url), std::move(reason), namedHosts(table));
    };
    const auto parts = URLComponents::parseServerAddress(url);
    if (!parts) {
        refuse("it is not a usable address");
    }
    const std::string scheme = lowerCased(parts->scheme);
    if (scheme != "https") {
        refuse("only https addresses are allowed, not " + scheme);
    }
    if (parts->user || parts->password) {
        refuse("it carries credentials in the address");
    }
    const std::string host = lowerCased(*parts->host);
    const auto row = std::find_if(allowed.begin(), allowed.end(),
                                  [&](const NetworkDestination& each) { return each.host == host; });
    if (row == allowed.end()) {
        refuse(host + " is not one of the allowed hosts");
    }
    if (hasEncodedSlash(parts->path)) {
        refuse("its path holds an encoded \"/\"");
    }
    const std::string path = parts->decodedPath();
    if (hasDotSegment(path)) {
        refuse("its path holds a \".\" or \"..\" segment");
    }
    if (!path.starts_with(row->pathPrefix)) {
        refuse(host + " is allowed only under " + row->pathPrefix);
    }
}

void checkUpdateFeed(std::string_view url) {
    validate(url, destinations(NetworkPurpose::update));
}

void checkTelemetry(std::string_view url) {
    validate(url, destinations(NetworkPurpose::telemetry));
}

} // namespace quorvel::NetworkPledge
