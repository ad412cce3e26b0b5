#include "LoopbackHttpsServer.h"

#include "TemporaryFolder.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<Tcp::socket>;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePointer = std::unique_ptr<X509, decltype(&X509_free)>;

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("test certificate: extension refused");
    }
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

/// A self-signed P-256 certificate valid from an hour ago for a day.
std::pair<KeyPointer, CertificatePointer> makeCertificate() {
    KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    CertificatePointer certificate(X509_new(), &X509_free);
    if (!key || !certificate) {
        throw std::runtime_error("test certificate: key or certificate not made");
    }
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(certificate.get(), NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), NID_subject_alt_name,
                 "DNS:localhost,DNS:quorvel.orvantide.com,IP:127.0.0.1");
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("test certificate: not signed");
    }
    return {std::move(key), std::move(certificate)};
}

std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

struct LoopbackHttpsServer::State {
    Handler handler;
    TemporaryFolder folder;
    std::string caBundle;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    Tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex lock;
    std::vector<Request> requests;
    Reply scripted;

    struct Session {
        explicit Session(Tcp::socket socket, asio::ssl::context& tls)
            : stream(std::move(socket), tls) {}
        TlsStream stream;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
    };

    void accept() {
        acceptor.async_accept([this](beast::error_code error, Tcp::socket socket) {
            if (error) {
                return;
            }
            auto session = std::make_shared<Session>(std::move(socket), tls);
            session->stream.async_handshake(asio::ssl::stream_base::server,
                                            [this, session](beast::error_code handshakeError) {
                                                if (!handshakeError) {
                                                    read(session);
                                                }
                                            });
            accept();
        });
    }

    void read(const std::shared_ptr<Session>& session) {
        http::async_read(session->stream, session->buffer, session->request,
                         [this, session](beast::error_code error, std::size_t) {
                             if (!error) {
                                 answer(session);
                             }
                         });
    }

    void answer(const std::shared_ptr<Session>& session) {
        Request seen;
        seen.method = std::string(session->request.method_string());
        seen.target = std::string(session->request.target());
        for (const auto& field : session->request) {
            std::string fieldName(field.name_string());
            std::transform(fieldName.begin(), fieldName.end(), fieldName.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            seen.headers[fieldName] = std::string(field.value());
        }
        seen.body = session->request.body();
        {
            std::lock_guard guard(lock);
            requests.push_back(seen);
        }
        const Reply reply = handler(seen);
        if (reply.hang) {
            // Kept open, unanswered, until the server stops.
            hanging.push_back(session);
            return;
        }
        session->response.result(static_cast<unsigned>(reply.status));
        session->response.version(11);
        for (const auto& [field, value] : reply.headers) {
            session->response.set(field, value);
        }
        session->response.set(http::field::connection, "close");
        session->response.body() = reply.body;
        session->response.prepare_payload();
        http::async_write(session->stream, session->response, [session](beast::error_code, std::size_t) {
            beast::error_code ignored;
            session->stream.next_layer().shutdown(Tcp::socket::shutdown_both, ignored);
        });
    }

    std::vector<std::shared_ptr<Session>> hanging;
};

LoopbackHttpsServer::LoopbackHttpsServer()
    : LoopbackHttpsServer(Handler{}) {
    state_->handler = [state = state_.get()](const Request&) {
        std::lock_guard guard(state->lock);
        return state->scripted;
    };
}

LoopbackHttpsServer::LoopbackHttpsServer(Handler handler)
    : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    auto [key, certificate] = makeCertificate();
    state_->caBundle = state_->folder.write("ca.pem", pemOf(certificate.get()));
    SSL_CTX_use_certificate(state_->tls.native_handle(), certificate.get());
    SSL_CTX_use_PrivateKey(state_->tls.native_handle(), key.get());
    const Tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->accept();
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t LoopbackHttpsServer::port() const {
    return state_->acceptor.local_endpoint().port();
}

const std::string& LoopbackHttpsServer::caBundle() const {
    return state_->caBundle;
}

void LoopbackHttpsServer::setReply(Reply reply) {
    std::lock_guard guard(state_->lock);
    state_->scripted = std::move(reply);
}

std::vector<LoopbackHttpsServer::Request> LoopbackHttpsServer::requests() const {
    std::lock_guard guard(state_->lock);
    return state_->requests;
}

} // namespace quorvel::testing
