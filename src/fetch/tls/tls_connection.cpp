#include "tls/tls_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "http/disconnection.h"
#include "http/time_limit.h"
#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/raise.h"
#include "scraper/runtime/error.h"
#include "tls/library_error.h"

namespace scraper {

namespace {

// OpenSSL 3 reports a peer that closes the socket without the close
// notification as a protocol error with this reason.
bool queuedUnexpectedEof() {
  unsigned long code = ERR_peek_last_error();
  return ERR_GET_LIB(code) == ERR_LIB_SSL &&
         ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

bool isAddressLiteral(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Blocks SIGPIPE for its lifetime and drops one that the guarded calls
// raised, so that a peer that has gone never stops the process.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    wasPending_ = isPending();
  }
  ~SigpipeBlock() {
    if (!wasPending_ && isPending()) {
      const timespec noWait{};  // take a pending SIGPIPE, never wait for one
      while (sigtimedwait(&pipe_, nullptr, &noWait) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  static bool isPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }

  sigset_t pipe_{};
  sigset_t previous_{};
  bool wasPending_ = false;
};

enum class TlsStep : std::uint8_t { tsHandshake, tsRead, tsWrite };

// What follows a call that the library says wants the socket again.
enum class Retry : std::uint8_t { rNo, rAgain, rTimedOut };

class TlsConnection final : public Connection {
 public:
  TlsConnection(int socket, int timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}
  ~TlsConnection() override { close(); }
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  void handshake(ssl_ctx_st* context, std::string_view host);
  std::size_t receive(char* into, std::size_t capacity) override;
  void sendAll(std::string_view bytes) override;
  void close() override;

 private:
  // Whether a failed call with `result` means only that the peer has gone.
  bool peerHasGone(int code, int savedErrno) const;
  [[noreturn]] void raiseFailure(int code, int result, int savedErrno, TlsStep step);
  // After a blocking call that failed with `code`: one that wants the
  // socket again was interrupted by a signal (made again, with a time limit
  // once the socket is ready within it), found a non-blocking socket not
  // ready (made again once it is), or, with a time limit, was ended by the
  // socket's own timeout.
  Retry retryAfter(int code, int savedErrno) const;
  // Raises TimeoutError for the wait `what`; a record may have been cut, so
  // the stream cannot be used again.
  [[noreturn]] void raiseTimedOut(std::string_view what);
  // The handshake on the socket made non-blocking, against one deadline.
  int connectBefore(const Deadline& deadline, int& savedErrno);
  void checkCertName(const std::string& host, bool literal);
  void sendCloseNotification();

  int socket_;
  int timeoutMs_;
  SSL* ssl_ = nullptr;
  bool established_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

void TlsConnection::handshake(ssl_ctx_st* context, std::string_view host) {
  ERR_clear_error();
  ssl_ = SSL_new(context);
  if (ssl_ == nullptr) SCRAPER_RAISE(ekSslError, libraryErrorText());
  if (SSL_set_fd(ssl_, socket_) != 1) SCRAPER_RAISE(ekSslError, libraryErrorText());

  std::string name(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  bool literal = isAddressLiteral(name);
  if (!literal && SSL_set_tlsext_host_name(ssl_, name.c_str()) != 1) {
    SCRAPER_RAISE(ekSslError, libraryErrorText());
  }

  int result;
  int savedErrno;
  if (timeoutMs_ > 0) {
    result = connectBefore(Deadline(timeoutMs_), savedErrno);
  } else {
    // A failing handshake sends its alert to a peer that may have gone.
    SigpipeBlock noSigpipe;
    do {
      ERR_clear_error();
      errno = 0;
      result = SSL_connect(ssl_);
      savedErrno = errno;
    } while (result != 1 && retryAfter(SSL_get_error(ssl_, result), savedErrno) == Retry::rAgain);
  }
  if (result != 1)
    raiseFailure(SSL_get_error(ssl_, result), result, savedErrno, TlsStep::tsHandshake);
  established_ = true;
  checkCertName(name, literal);
}

int TlsConnection::connectBefore(const Deadline& deadline, int& savedErrno) {
  setNonBlocking(socket_, true);
  for (;;) {
    int result;
    {
      SigpipeBlock noSigpipe;
      ERR_clear_error();
      result = SSL_connect(ssl_);
      savedErrno = errno;
    }
    int code = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      if (result == 1) setNonBlocking(socket_, false);
      return result;
    }
    if (!waitReady(socket_, code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      raiseTimedOut("in the TLS handshake");
    }
  }
}

void TlsConnection::raiseTimedOut(std::string_view what) {
  failed_ = true;
  ERR_clear_error();
  raiseTimeout(timeoutMs_, what);
}

void TlsConnection::checkCertName(const std::string& host, bool literal) {
  SCRAPER_FRAME("checkCertName");
  std::unique_ptr<X509, void (*)(X509*)> certificate(SSL_get1_peer_certificate(ssl_), X509_free);
  if (!certificate) SCRAPER_RAISE(ekSslError, "No SSL certificate found.");
  // Flags 0 is the library's standard check: the subject's common name
  // counts only when the certificate names no DNS host at all.
  int match = literal ? X509_check_ip_asc(certificate.get(), host.c_str(), 0)
                      : X509_check_host(certificate.get(), host.c_str(), host.size(), 0, nullptr);
  ERR_clear_error();
  if (match != 1) SCRAPER_RAISE(ekSslError, "SSL Certificate check failed.");
}

Retry TlsConnection::retryAfter(int code, int savedErrno) const {
  bool wantsRead = code == SSL_ERROR_WANT_READ;
  if (!wantsRead && code != SSL_ERROR_WANT_WRITE) return Retry::rNo;
  short events = wantsRead ? POLLIN : POLLOUT;
  if (savedErrno == EINTR) {
    return waitAfterInterruption(socket_, events, timeoutMs_) ? Retry::rAgain : Retry::rTimedOut;
  }
  if (timeoutMs_ > 0) return Retry::rTimedOut;
  waitReady(socket_, events);
  return Retry::rAgain;
}

bool TlsConnection::peerHasGone(int code, int savedErrno) const {
  if (code == SSL_ERROR_ZERO_RETURN) return true;
  if (code == SSL_ERROR_SSL) return queuedUnexpectedEof();
  if (code == SSL_ERROR_SYSCALL) {
    return isDisconnection(savedErrno) || (savedErrno == 0 && ERR_peek_last_error() == 0);
  }
  return false;
}

void TlsConnection::raiseFailure(int code, int result, int savedErrno, TlsStep step) {
  if (code == SSL_ERROR_SSL || code == SSL_ERROR_SYSCALL) failed_ = true;
  bool closedEarly = code == SSL_ERROR_ZERO_RETURN ||
                     (code == SSL_ERROR_SSL && queuedUnexpectedEof()) ||
                     (code == SSL_ERROR_SYSCALL && isDisconnection(savedErrno));
  if (step == TlsStep::tsHandshake && closedEarly) {
    ERR_clear_error();
    SCRAPER_RAISE(ekSslError, "TLS/SSL connection failed to initiate, socket closed prematurely.");
  }
  switch (code) {
    case SSL_ERROR_SSL:
      SCRAPER_RAISE(ekSslError, libraryErrorText());
    case SSL_ERROR_ZERO_RETURN:
      SCRAPER_RAISE(ekSslError,
                    "TLS/SSL connection failed to initiate, socket closed prematurely.");
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_CONNECT:
    case SSL_ERROR_WANT_ACCEPT:
      SCRAPER_RAISE(ekSslError, "Not enough data on socket.");
    case SSL_ERROR_WANT_X509_LOOKUP:
      SCRAPER_RAISE(ekSslError, "Function for x509 lookup has been called.");
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_last_error() != 0) {
        std::string text = libraryErrorText();
        SCRAPER_RAISE(ekSslError, text + ": " + text);
      }
      if (result == 0) {
        raiseOSError(
            savedErrno,
            "IO error has occurred because an EOF was observed that violates the protocol");
      }
      raiseOSError(savedErrno, "IO error has occurred in the BIO layer");
    default:
      ERR_clear_error();
      SCRAPER_RAISE(ekSslError, "Unknown Error");
  }
}

std::size_t TlsConnection::receive(char* into, std::size_t capacity) {
  if (closed_ || failed_ || ssl_ == nullptr || capacity == 0) return 0;
  for (;;) {
    int result;
    int savedErrno;
    {
      // Reading may write too: alerts, and answers to the peer's key updates.
      SigpipeBlock noSigpipe;
      ERR_clear_error();
      errno = 0;
      result = SSL_read(ssl_, into, static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)));
      savedErrno = errno;
    }
    if (result > 0) return static_cast<std::size_t>(result);
    int code = SSL_get_error(ssl_, result);
    if (peerHasGone(code, savedErrno)) {
      // Without the peer's close notification nothing more may be sent.
      if (code != SSL_ERROR_ZERO_RETURN) failed_ = true;
      ERR_clear_error();
      return 0;
    }
    Retry retry = retryAfter(code, savedErrno);
    if (retry == Retry::rAgain) continue;
    if (retry == Retry::rTimedOut) raiseTimedOut("while reading");
    raiseFailure(code, result, savedErrno, TlsStep::tsRead);
  }
}

void TlsConnection::sendAll(std::string_view bytes) {
  if (closed_ || failed_ || ssl_ == nullptr) return;
  SigpipeBlock noSigpipe;
  while (!bytes.empty()) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_write(ssl_, bytes.data(),
                           static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
    int savedErrno = errno;
    if (result > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(result));
      continue;
    }
    int code = SSL_get_error(ssl_, result);
    if (peerHasGone(code, savedErrno)) {
      failed_ = true;
      ERR_clear_error();
      return;
    }
    // Made again with the same bytes, as the library requires.
    Retry retry = retryAfter(code, savedErrno);
    if (retry == Retry::rAgain) continue;
    if (retry == Retry::rTimedOut) raiseTimedOut("while writing");
    raiseFailure(code, result, savedErrno, TlsStep::tsWrite);
  }
}

// Sends the close notification and does not wait for the peer's. A send
// that a signal interrupts is made again; any other failure, a socket that
// is not ready included, leaves it unsent: a close has no one to report to
// and does not wait.
void TlsConnection::sendCloseNotification() {
  SigpipeBlock noSigpipe;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_shutdown(ssl_);
    int savedErrno = errno;
    if (result >= 0 || savedErrno != EINTR || SSL_get_error(ssl_, result) != SSL_ERROR_WANT_WRITE) {
      return;
    }
  }
}

void TlsConnection::close() {
  if (closed_) return;
  closed_ = true;
  if (ssl_ != nullptr) {
    if (established_ && !failed_) sendCloseNotification();
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

}  // namespace

std::unique_ptr<Connection> wrapConnectedSocket(ssl_ctx_st* context, int socket,
                                                std::string_view host, int timeoutMs) {
  SCRAPER_FRAME("wrapConnectedSocket");
  auto connection = std::make_unique<TlsConnection>(socket, timeoutMs);
  try {
    connection->handshake(context, host);
  } catch (Error& error) {
    connection->close();
    reraise(error);
  }
  return connection;
}

}  // namespace scraper
