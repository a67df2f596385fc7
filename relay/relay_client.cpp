#include "relay_client.h"

// Asio's awaitable uses std::exchange without including <utility> itself.
#include <utility>
// (kept apart so that the formatter does not sort <utility> after Asio)

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <stdexcept>

#include "relay_message.h"

namespace quorvel::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using asio::use_awaitable;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Clock = std::chrono::steady_clock;

namespace {

// A NIP-11 document or a relay message larger than this is no honest one.
constexpr std::uint32_t kMaxDocument = 64 * 1024;
// Given to read_message_max: a longer message ends the read with an error, which makes the relay's
// outcome failed.
constexpr std::size_t kMaxFrame = 4 * 1024 * 1024;
// A relay that has answered is left politely, but not waited for long.
constexpr std::chrono::seconds kCloseTimeout{1};

// A step that failed for a reason the error code alone does not tell.
class RelayFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// When a step must be over. The stream's own expiry cancels only a read that is
// still pending; a relay that never stops sending is stopped by this instead,
// checked after every frame and every chunk of a body.
class StepDeadline {
  public:
    explicit StepDeadline(std::chrono::seconds timeout) : timeout_(timeout) {}

    // Starts the step, with the stream's expiry at the same time.
    void start(beast::tcp_stream &stream) {
        due_ = Clock::now() + timeout_;
        stream.expires_at(due_);
    }

    void check() const {
        if (Clock::now() >= due_) {
            throw boost::system::system_error(beast::error::timeout);
        }
    }

  private:
    std::chrono::seconds timeout_;
    Clock::time_point due_;
};

// Words an error code for the message of a failed outcome. An expired time limit shows as Beast's
// own timeout error, whichever step it cut short.
std::string describe(const boost::system::error_code &error) {
    if (error == beast::error::timeout) {
        return "timeout";
    }
    if (error == asio::error::connection_refused) {
        return "connection refused";
    }
    // How the close shows depends on the step it cut short.
    if (error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::broken_pipe || error == http::error::end_of_stream ||
        error == websocket::error::closed || error == ssl::error::stream_truncated) {
        return "connection closed";
    }
    if (error.category() == asio::error::get_ssl_category()) {
        return "TLS: " + error.message();
    }
    return error.message();
}

// Nothing is looked up: a DNS name simply fails to parse as an address, and an IPv6 address parses
// because RelayUrl keeps it without brackets.
bool is_ip_address(const std::string &host) {
    boost::system::error_code error;
    asio::ip::make_address(host, error);
    return !error;
}

// SNI; OpenSSL's macro for it casts in the old style.
bool set_server_name(SSL *ssl, const std::string &host) {
    return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char *>(host.c_str())) == 1;
}

// The name the certificate must carry: the host of the URL, as an address or a DNS name.
void expect_peer(TlsStream &stream, const RelayUrl &url) {
    SSL *ssl = stream.native_handle();
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    // A name only in the subject's CN does not count, as browsers have it.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    const bool named = is_ip_address(url.host)
                           ? X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0) == 1 &&
                                 set_server_name(ssl, url.host);
    if (!named) {
        throw RelayFailure("TLS: cannot check the host name");
    }
}

asio::awaitable<void> connect(beast::tcp_stream &stream, const RelayUrl &url,
                              std::chrono::seconds timeout) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    boost::system::error_code error;
    const auto endpoints = co_await resolver.async_resolve(
        url.host, url.port, asio::redirect_error(use_awaitable, error));
    if (error) {
        throw RelayFailure("cannot resolve the host name: " + error.message());
    }
    stream.expires_after(timeout);
    co_await stream.async_connect(endpoints, use_awaitable);
}

asio::awaitable<void> connect(TlsStream &stream, const RelayUrl &url,
                              std::chrono::seconds timeout) {
    co_await connect(beast::get_lowest_layer(stream), url, timeout);
    // This has to precede the handshake: the server name travels in the first handshake message,
    // and the certificate is matched against the expected name while the handshake runs.
    expect_peer(stream, url);
    beast::get_lowest_layer(stream).expires_after(timeout);
    boost::system::error_code error;
    // The error goes into a variable instead of being thrown, so that the certificate verdict can
    // be read before deciding what to report.
    co_await stream.async_handshake(ssl::stream_base::client,
                                    asio::redirect_error(use_awaitable, error));
    const long verdict = SSL_get_verify_result(stream.native_handle());
    // For a rejected certificate the error itself only says that verification failed; the verdict
    // holds the reason, such as an expired certificate or a name that does not match. With
    // X509_V_OK the cause lies elsewhere, a timeout for instance, and the plain error is thrown
    // for describe to word.
    if (error && verdict != X509_V_OK) {
        throw RelayFailure(std::string("TLS: certificate not accepted: ") +
                           X509_verify_cert_error_string(verdict));
    }
    if (error) {
        throw boost::system::system_error(error);
    }
}

template <typename Stream>
asio::awaitable<int> fetch_min_pow(Stream &stream, const RelayUrl &url,
                                   std::chrono::seconds timeout) {
    http::request<http::empty_body> request{http::verb::get, url.target, 11};
    request.set(http::field::host, url.authority);
    request.set(http::field::accept, "application/nostr+json");
    StepDeadline deadline(timeout);
    deadline.start(beast::get_lowest_layer(stream));
    co_await http::async_write(stream, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Boost 1.74 holds a body to this only when it has no Content-Length.
    parser.body_limit(kMaxDocument);
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
    if (parser.content_length().value_or(0) > kMaxDocument) {
        throw RelayFailure("NIP-11 document too large");
    }
    while (!parser.is_done()) {
        deadline.check();
        co_await http::async_read_some(stream, buffer, parser, use_awaitable);
    }
    const auto &response = parser.get();
    co_return response.result() == http::status::ok ? announced_min_pow(response.body()) : 0;
}

// One relay's side of a publication: what to send, and when the outcome is settled.
class Conversation {
  public:
    // url and sign are kept by reference and must outlive the conversation; publish sees to that
    // by returning only after every task has ended. The finished EVENT frame is stored because it
    // may be sent twice.
    Conversation(const RelayUrl &url, const SignedEvent &event, const AuthSigner &sign)
        : url_(url),
          event_message_("[\"EVENT\"," + event.json + "]"),
          event_id_(event.id),
          sign_(sign) {}

    const std::string &event_message() const { return event_message_; }

    // The outcome with the NOTICEs that came before it settled.
    PublishOutcome with_notices(PublishOutcome outcome) const {
        outcome.notice_count = notice_count_;
        outcome.first_notice = first_notice_;
        return outcome;
    }

    // The outcome once the message settles it; frames to send go to outbox.
    std::optional<PublishOutcome> answer(const RelayMessage &message,
                                         std::vector<std::string> &outbox) {
        using Kind = RelayMessage::Kind;
        switch (message.type) {
            case Kind::malformed:
                return failed(message.text);
            case Kind::notice:
                // Information, not an answer to the EVENT.
                note(message.text);
                return std::nullopt;
            case Kind::closed:
                return failed("CLOSED: " + message.text);
            case Kind::auth:
                challenge_ = message.text;
                authenticate(outbox);
                return std::nullopt;
            case Kind::ok:
                return !auth_id_.empty() && message.event_id == auth_id_
                           ? auth_answered(message, outbox)
                           : event_answered(message, outbox);
            case Kind::other:
                break;
        }
        return std::nullopt;
    }

  private:
    void note(const std::string &notice) {
        if (notice_count_++ == 0) {
            first_notice_ = notice;
        }
    }

    static PublishOutcome failed(std::string why) {
        return {PublishOutcome::Kind::failed, std::move(why)};
    }

    // Answers the challenge once, when there is a key to answer with.
    void authenticate(std::vector<std::string> &outbox) {
        // sign_ is an empty function when the caller has no key. Without a challenge nothing is
        // sent yet; the call made when the challenge arrives does it then.
        if (!sign_ || !challenge_ || !auth_id_.empty()) {
            return;
        }
        const std::optional<SignedEvent> auth_event = sign_(url_, *challenge_);
        if (!auth_event) {
            return;
        }
        // Set only when there is an event to send, so after a nullopt from the signer a later
        // challenge can still be answered.
        auth_id_ = auth_event->id;
        outbox.push_back("[\"AUTH\"," + auth_event->json + "]");
    }

    std::optional<PublishOutcome> auth_answered(const RelayMessage &message,
                                                std::vector<std::string> &outbox) {
        if (!message.accepted) {
            return failed("AUTH refused: " + message.text);
        }
        authenticated_ = true;
        // True only when the relay turned the event down before authentication. Otherwise the
        // first copy still awaits its own OK, and sending another would be a duplicate.
        if (resend_after_auth_) {
            resend_after_auth_ = false;
            outbox.push_back(event_message_);
        }
        return std::nullopt;
    }

    // Settles the outcome on the event's own OK, apart from one retry. Traced: OK false with
    // "auth-required:" sets resend_after_auth_ and queues AUTH; OK true for that AUTH queues the
    // event again; the next OK for the event is final, because resent_ is true by then.
    std::optional<PublishOutcome> event_answered(const RelayMessage &message,
                                                 std::vector<std::string> &outbox) {
        if (message.event_id != event_id_) {
            return std::nullopt;
        }
        if (message.accepted) {
            return PublishOutcome{PublishOutcome::Kind::accepted, {}};
        }
        // Asked to authenticate: once, when a key is there to do it with.
        if (message.text.starts_with("auth-required:") && sign_ && !resent_) {
            resent_ = true;
            if (authenticated_) {
                outbox.push_back(event_message_);
            } else {
                // authenticate may send nothing here, either because no challenge has come or
                // because an AUTH is already under way. The flag makes auth_answered resend the
                // event in both cases.
                resend_after_auth_ = true;
                authenticate(outbox);
            }
            return std::nullopt;
        }
        return PublishOutcome{PublishOutcome::Kind::refused, message.text};
    }

    const RelayUrl &url_;
    std::string event_message_;
    std::string event_id_;
    const AuthSigner &sign_;
    std::optional<std::string> challenge_;
    std::string auth_id_;
    bool authenticated_ = false;
    bool resend_after_auth_ = false;
    bool resent_ = false;
    std::size_t notice_count_ = 0;
    std::string first_notice_;
};

// Writes one frame after another, since a WebSocket stream allows a single write at a time, and
// then empties outbox so that the next round sends only what answer has added since.
template <typename Stream>
asio::awaitable<void> send_all(websocket::stream<Stream> &ws, std::vector<std::string> &outbox) {
    for (const std::string &frame : outbox) {
        co_await ws.async_write(asio::buffer(frame), use_awaitable);
    }
    outbox.clear();
}

// The outcome is known by now, so an error or timeout while closing is dropped; it must not turn
// an accepted event into a failure.
template <typename Stream>
asio::awaitable<void> close_politely(websocket::stream<Stream> &ws) {
    if (!ws.is_open()) {
        co_return;
    }
    beast::get_lowest_layer(ws).expires_after(kCloseTimeout);
    boost::system::error_code ignored;
    co_await ws.async_close(websocket::close_code::normal,
                            asio::redirect_error(use_awaitable, ignored));
}

template <typename Stream>
asio::awaitable<PublishOutcome> converse(websocket::stream<Stream> &ws, const RelayUrl &url,
                                         Conversation &talk, std::chrono::seconds timeout) {
    StepDeadline deadline(timeout);
    deadline.start(beast::get_lowest_layer(ws));
    co_await ws.async_handshake(url.authority, url.target, use_awaitable);
    ws.read_message_max(kMaxFrame);
    ws.text(true);
    std::vector<std::string> outbox{talk.event_message()};
    while (true) {
        if (!outbox.empty()) {
            // Each new request gets the whole time limit for its answer.
            deadline.start(beast::get_lowest_layer(ws));
            co_await send_all(ws, outbox);
        }
        deadline.check();
        beast::flat_buffer frame;
        co_await ws.async_read(frame, use_awaitable);
        const std::string_view text(static_cast<const char *>(frame.data().data()), frame.size());
        if (auto outcome = talk.answer(read_relay_message(text), outbox)) {
            co_await close_politely(ws);
            co_return *outcome;
        }
    }
}

// The order of the handlers matters: system_error is a std::exception too, and the general handler
// would bypass describe. A RelayFailure reaches the second handler and keeps its text as thrown.
PublishOutcome failure_of(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error &error) {
        return {PublishOutcome::Kind::failed, describe(error.code())};
    } catch (const std::exception &error) {
        return {PublishOutcome::Kind::failed, error.what()};
    }
}

}  // namespace

struct RelayClient::parts {
    ClientSettings settings;
    ssl::context tls{ssl::context::tls_client};
    asio::io_context io;

    explicit parts(const ClientSettings &given) : settings(given) {
        SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
        tls.set_verify_mode(ssl::verify_peer);
        tls.set_default_verify_paths();
        boost::system::error_code error;
        // With an empty path the load is not tried. Otherwise an error stops construction, so no
        // client runs without the CA file it was told to use.
        if (!settings.ca_file.empty() && tls.load_verify_file(settings.ca_file, error)) {
            throw std::runtime_error("Cannot read the CA file '" + settings.ca_file +
                                     "': " + error.message());
        }
    }

    // The branches differ only in the stream type, which is fixed at compile time; connect's
    // overloads and the fetch_min_pow template do the rest. Leaving the scope closes the
    // connection.
    asio::awaitable<int> min_pow(const RelayUrl &url) {
        const auto executor = co_await asio::this_coro::executor;
        if (url.secure) {
            TlsStream stream(executor, tls);
            co_await connect(stream, url, settings.timeout);
            co_return co_await fetch_min_pow(stream, url, settings.timeout);
        }
        beast::tcp_stream stream(executor);
        co_await connect(stream, url, settings.timeout);
        co_return co_await fetch_min_pow(stream, url, settings.timeout);
    }

    // next_layer() is the TCP or TLS stream beneath the WebSocket. It has to be connected, and for
    // TLS past its handshake, before converse can start the WebSocket handshake.
    asio::awaitable<PublishOutcome> publish_to(const RelayUrl &url, Conversation &talk) {
        const auto executor = co_await asio::this_coro::executor;
        if (url.secure) {
            websocket::stream<TlsStream> ws(executor, tls);
            co_await connect(ws.next_layer(), url, settings.timeout);
            co_return co_await converse(ws, url, talk, settings.timeout);
        }
        websocket::stream<beast::tcp_stream> ws(executor);
        co_await connect(ws.next_layer(), url, settings.timeout);
        co_return co_await converse(ws, url, talk, settings.timeout);
    }

    // Runs one task per relay at once; each result lands in its relay's place.
    template <typename Result, typename Task, typename OnFailure>
    std::vector<Result> for_each_relay(const std::vector<RelayUrl> &relays, Task task,
                                       OnFailure on_failure) {
        // Has its final size before any task starts, because the completion handlers keep a
        // reference and write by index. They all run on the thread inside io.run(), so no lock is
        // needed.
        std::vector<Result> results(relays.size());
        for (std::size_t i = 0; i < relays.size(); ++i) {
            // This only queues the task; nothing runs before io.run(). The coroutine refers to
            // relays[i], which the caller keeps alive until run() has returned.
            asio::co_spawn(io, task(relays[i], i),
                           [&results, i, on_failure](std::exception_ptr failure, Result result) {
                               results[i] = failure ? on_failure(failure) : std::move(result);
                           });
        }
        // An io_context that ran out of work counts as stopped, and on the client's next call
        // run() would return at once with default results. restart() clears that state.
        io.restart();
        io.run();
        return results;
    }
};

RelayClient::RelayClient(const ClientSettings &settings)
    : parts_(std::make_unique<parts>(settings)) {}

// Defined where parts is a complete type, which unique_ptr needs in order to delete it.
RelayClient::~RelayClient() = default;

std::vector<int> RelayClient::announced_min_pows(const std::vector<RelayUrl> &relays) {
    // A relay without a document in time requires nothing we could know of.
    return parts_->for_each_relay<int>(
        relays, [this](const RelayUrl &url, std::size_t) { return parts_->min_pow(url); },
        [](const std::exception_ptr &) { return 0; });
}

std::vector<PublishOutcome> RelayClient::publish(const std::vector<RelayUrl> &relays,
                                                 const SignedEvent &event, const AuthSigner &sign) {
    std::vector<Conversation> talks;
    talks.reserve(relays.size());
    for (const RelayUrl &url : relays) {
        talks.emplace_back(url, event, sign);
    }
    std::vector<PublishOutcome> outcomes = parts_->for_each_relay<PublishOutcome>(
        relays,
        [this, &talks](const RelayUrl &url, std::size_t i) {
            return parts_->publish_to(url, talks[i]);
        },
        failure_of);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i] = talks[i].with_notices(std::move(outcomes[i]));
    }
    return outcomes;
}

}  // namespace quorvel::relay
