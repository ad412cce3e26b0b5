// The application side of a round trip: the server stack on a socket in a private folder.
#include "RoundTripApplication.h"

#include "QuorvelApp/Contacts/ContactsAdapter.h"
#include "QuorvelApp/Contacts/ContactsService.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelCore/Grants/AllGrantedStore.h"
#include "Support/HttpClient.h"

#include <spdlog/sinks/null_sink.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::bench {
namespace {

/// Three contacts, every search over all of them.
class HeldContacts final : public ContactsAdapter {
public:
    std::vector<ContactSummary> search(const std::string& query) override {
        static const std::vector<ContactSummary> all = {
            {"c1", "Ann Lee", std::string("Acme"), {"ann@acme.example"}, {"+44 20 7946 0000"}},
            {"c2", "Annex Ltd", std::string("Annex Ltd"), {}, {}},
            {"c3", "Bob Stone", std::nullopt, {"bob@example.com"}, {}},
        };
        std::vector<ContactSummary> found;
        for (const ContactSummary& contact : all) {
            if (contact.matches(query)) {
                found.push_back(contact);
            }
        }
        return found;
    }
};

} // namespace

RoundTripApplication::RoundTripApplication() {
    std::string pattern = "/tmp/qb-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    folder_ = pattern;
    socketPath_ = folder_ + "/mcp.sock";
    const Logger logger("com.orvantide.quorvel", std::make_shared<spdlog::sinks::null_sink_mt>());
    AppEnvironment::Services services;
    services.contacts = std::make_shared<ContactsService>(std::make_shared<HeldContacts>());
    httpPort_ = testing::HttpClient::freePort();
    HTTPDoorServer::Options door;
    door.port = httpPort_;
    door.validator = HTTPKeyValidator{{},
                                      httpPort_,
                                      [] { return EndpointAuth::open; },
                                      [] { return std::nullopt; },
                                      [] { return utcInstant(2026, 3, 14); }};
    ServerStack::Parts parts{services,
                             std::make_shared<AllGrantedStore>(),
                             std::make_shared<SessionRegistry>(logger, mainQueue_),
                             socketPath_,
                             0,
                             {}};
    parts.door = door;
    stack_ = std::make_unique<ServerStack>(logger, std::move(parts));
    stack_->start();
}

RoundTripApplication::~RoundTripApplication() {
    stack_->stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string RoundTripApplication::callLine(std::int64_t id) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
           ",\"method\":\"tools/"
           "call\",\"params\":{\"name\":\"contacts_search\",\"arguments\":{\"query\":\"ann\"}}}\n";
}

} // namespace quorvel::bench
