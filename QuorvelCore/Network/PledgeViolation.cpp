#include "QuorvelCore/Network/PledgeViolation.h"

#include <array>

namespace quorvel {
namespace {

std::string violationText(const std::string& url, const std::string& reason,
                          const std::vector<std::string>& allowedHosts) {
    std::string hosts;
    for (const std::string& host : allowedHosts) {
        if (!hosts.empty()) {
            hosts += ", ";
        }
        hosts += host;
    }
    return "Quorvel refused to send a request to " + url + ": " + reason + ". The privacy pledge allows " +
           PledgeViolation::addressCount(allowedHosts.size()) + " and no others \u2014 " + hosts +
           ". This is a bug in Quorvel, not something you can configure; please report it.";
}

} // namespace

PledgeViolation::PledgeViolation(std::string url, std::string reason,
                                 const std::vector<std::string>& allowedHosts)
    : Error(violationText(url, reason, allowedHosts))
    , url_(std::move(url))
    , reason_(std::move(reason)) {}

std::string PledgeViolation::addressCount(std::size_t count) {
    static constexpr std::array<const char*, 11> words{"no",  "one",   "two",   "three", "four", "five",
                                                       "six", "seven", "eight", "nine",  "ten"};
    const std::string number = count < words.size() ? words[count] : std::to_string(count);
    return number + (count == 1 ? " address" : " addresses");
}

} // namespace quorvel
