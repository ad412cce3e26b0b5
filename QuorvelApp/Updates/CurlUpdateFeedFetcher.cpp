#include "QuorvelApp/Updates/CurlUpdateFeedFetcher.h"

#include "QuorvelApp/Network/CurlTransfer.h"
#include "QuorvelCore/Network/NetworkPledge.h"
#include "QuorvelCore/Tools/AppVersion.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"

namespace quorvel {

UpdateFeedResponse CurlUpdateFeedFetcher::fetch(const std::string& url) {
    NetworkPledge::checkUpdateFeed(url);
    CurlRequest request;
    request.url = url;
    request.headers = {"User-Agent: Quorvel/" + AppVersion::current()};
    request.caBundle = options_.caBundle;
    request.timeout = options_.timeout;
    request.maxResponseBytes = SoftwareUpdate::maxFeedBytes;
    request.resolve = options_.resolve;
    try {
        CurlResponse response = performCurl(request);
        return {response.status, std::move(response.body)};
    } catch (const CurlTransferError& error) {
        throw UpdateFetchError(std::string("Quorvel could not reach its update feed: ") + error.what() + ".");
    }
}

} // namespace quorvel
