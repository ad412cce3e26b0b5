/*
 * Performs one blocking HTTPS request with libcurl and returns its status and body, or throws
 * CurlTransferError with a readable sentence. Each call has its own curl handle; only the
 * library's initialisation is shared. The receive callback gathers the body up to the request's
 * limit and notes when it stopped the transfer, which the failure sentence then reads.
 */
#include "QuorvelApp/Network/CurlTransfer.h"

#include "QuorvelCore/Support/InWords.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quorvel {
namespace {

struct Received {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// Returning fewer bytes than were offered makes curl abort the transfer. With a limit of 100 and
// 90 bytes held, a piece of 10 is taken and one of 11 is refused whole.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto* received = static_cast<Received*>(context);
    const std::size_t length = size * count;
    if (received->body.size() + length > received->limit) {
        received->tooLarge = true;
        return 0;
    }
    received->body.append(data, length);
    return length;
}

using SList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

SList makeList(const std::vector<std::string>& items) {
    curl_slist* list = nullptr;
    for (const std::string& item : items) {
        // Curl copies the string, so the items need not outlive the list. Without items the list
        // stays null, and its option is not set.
        list = curl_slist_append(list, item.c_str());
    }
    return SList(list, &curl_slist_free_all);
}

std::string failureSentence(CURLcode code, const CurlRequest& request, const Received& received) {
    // This comes first because curl reports a stopped callback only as a general write error.
    if (received.tooLarge) {
        return "the answer was larger than " + InWords::bytes(request.maxResponseBytes);
    }
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "no answer came within " + InWords::duration(request.timeout);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
        return std::string("the secure connection could not be verified (") + curl_easy_strerror(code) + ")";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "only https addresses are reached";
    default:
        return std::string("the request failed (") + curl_easy_strerror(code) + ")";
    }
}

} // namespace

CurlResponse performCurl(const CurlRequest& request) {
    static std::once_flag initialised;
    // The global set-up must be done before any handle is used, and call_once keeps simultaneous
    // first calls from running it twice.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        throw CurlTransferError("the request could not be prepared");
    }
    CURL* handle = curl.get();
    Received received;
    received.limit = request.maxResponseBytes;
    // Curl keeps only pointers to these lists, so they must live until the transfer ends.
    const SList headers = makeList(request.headers);
    const SList resolve = makeList(request.resolve);

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is not followed; its 3xx status goes back to the caller as the answer.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // Keeps curl from using signals for timeouts, which would be unsafe with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    if (!request.caBundle.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.caBundle.c_str());
    }
    if (headers) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }
    if (resolve) {
        curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.get());
    }
    // Without a body the request stays a GET. Curl does not copy the bytes, so the request must
    // stay unchanged during the transfer; the explicit size lets them contain NULs.
    if (!request.body.empty()) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(handle);
    // Only a failed transfer throws. An HTTP error such as 404 returns normally, with its status
    // and body.
    if (code != CURLE_OK) {
        throw CurlTransferError(failureSentence(code, request, received));
    }
    CurlResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(received.body);
    return response;
}

} // namespace quorvel
