/*
 * Opens and runs a client TCP connection without blocking the caller, including the name lookup. A
 * connect gathers candidate addresses, at once for digits or through a detached thread for a name,
 * and then tries them one socket at a time. Repeated calls to progress() collect the lookup
 * result, test the pending socket and move to the next address on failure, until the state is
 * connected or failed. Once connected, a broken connection is remembered separately from the
 * state, so reads report the end and writes take nothing.
 */
#include "serial/rfc2217/tcp_transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace modemcheck::rfc2217 {

// What the lookup thread and the transport share. The thread holds its own reference, so a
// transport that gives up on a slow lookup leaves it to finish alone.
struct NameLookup {
  NameLookup() : done(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  // Runs when the last holder lets go, so the thread can still signal the descriptor after the
  // transport has dropped its reference.
  ~NameLookup() {
    if (done >= 0) ::close(done);
  }
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  const int done;  // readable once the result is in
  // Guards the result fields below; the descriptor is const and is used without it.
  std::mutex mutex;
  bool finished = false;
  int error = 0;  // getaddrinfo's code
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
};

namespace {

// Lets a system message continue a sentence: "Connection refused" becomes "connection refused".
std::string lowered(const char* text) {
  std::string phrase = text;
  if (!phrase.empty()) phrase[0] = static_cast<char>(std::tolower(phrase[0]));
  return phrase;
}

std::string systemError(int error) {
  return lowered(std::strerror(error));
}

std::string lookupError(int code, const std::string& host) {
  switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return "no host is called " + host;
    case EAI_AGAIN:
      return "the name server gave no answer for " + host;
    case EAI_SYSTEM:
      return "looking up " + host + " failed: " + systemError(errno);
    default:
      return "looking up " + host + " failed: " + lowered(::gai_strerror(code));
  }
}

addrinfo streamHints(bool numeric) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The port is passed as digits, so no service name is looked up. With AI_NUMERICHOST a real name
  // fails at once instead of reaching a name server, which lets the caller's own thread make that
  // call.
  hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
  return hints;
}

// The addresses of `host`; a getaddrinfo code on failure.
int lookUp(const std::string& host, std::uint16_t port, bool numeric,
           std::vector<sockaddr_storage>& addresses, std::vector<socklen_t>& lengths) {
  addrinfo hints = streamHints(numeric);
  addrinfo* found = nullptr;
  int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (code != 0) return code;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    // Skipping an oversized entry skips both lists, so they stay equal in length and can be paired
    // by index.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    addresses.push_back(address);
    lengths.push_back(entry->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return 0;
}

bool isNumericHost(const RemoteAddress& address) {
  if (address.numericIpv6) return true;
  addrinfo hints = streamHints(true);
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.host.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

// Polls with a zero timeout. A failed connect shows up as an error or hang-up and counts as
// writable too, so that progress() goes on to fetch its error.
bool writable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

}  // namespace

TcpTransport::TcpTransport() = default;

TcpTransport::~TcpTransport() {
  disconnect();
}

void TcpTransport::connect(const RemoteAddress& address) {
  disconnect();
  failure_.clear();
  lastConnectError_.clear();
  // Set before any attempt, because disconnect() leaves a failed state in place and progress()
  // acts only while connecting.
  state_ = State::connecting;
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  if (isNumericHost(address)) {
    int code = lookUp(address.host, address.port, true, addresses, lengths);
    if (code != 0) return fail(lookupError(code, address.host));
    for (std::size_t i = 0; i < addresses.size(); ++i)
      candidates_.push_back({addresses[i], lengths[i]});
    return tryNextCandidate();
  }

  auto lookup = std::make_shared<NameLookup>();
  if (lookup->done < 0) return fail("cannot look up " + address.host + ": " + systemError(errno));
  // The thread takes no signals: the termination signals must land in the main thread's wait.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so signals are blocked before it starts; both the
  // success and the exception path restore the old mask.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([lookup, host = address.host, port = address.port] {
      std::vector<sockaddr_storage> found;
      std::vector<socklen_t> sizes;
      int code = lookUp(host, port, false, found, sizes);
      {
        // The result is stored before the descriptor is signalled, so a waiter woken by it finds
        // finished set.
        std::lock_guard<std::mutex> hold(lookup->mutex);
        lookup->error = code;
        lookup->addresses = std::move(found);
        lookup->lengths = std::move(sizes);
        lookup->finished = true;
      }
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(lookup->done, &one, sizeof one);
    }).detach();
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail("cannot look up " + address.host + ": " + error.what());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  lookup_ = std::move(lookup);
  lookupHost_ = address.host;
}

void TcpTransport::takeLookupResult() {
  // This local reference keeps the mutex alive after lookup_ is reset; being declared before the
  // lock, it is released after the unlock.
  std::shared_ptr<NameLookup> lookup = lookup_;
  std::lock_guard<std::mutex> hold(lookup->mutex);
  if (!lookup->finished) return;
  lookup_.reset();
  if (lookup->error != 0) return fail(lookupError(lookup->error, lookupHost_));
  for (std::size_t i = 0; i < lookup->addresses.size(); ++i)
    candidates_.push_back({lookup->addresses[i], lookup->lengths[i]});
  tryNextCandidate();
}

void TcpTransport::tryNextCandidate() {
  closeSocket();
  // The index advances before the attempt, so each address is tried once. With two addresses and
  // the first refused, the next call starts at index 1; if that fails too, its error is the one
  // reported.
  while (nextCandidate_ < candidates_.size()) {
    const Candidate& candidate = candidates_[nextCandidate_++];
    int fd = ::socket(candidate.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      IPPROTO_TCP);
    if (fd < 0) {
      lastConnectError_ = systemError(errno);
      continue;
    }
    // A connect that succeeds immediately takes the same path as a pending one: progress() finds
    // the socket writable with no error.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&candidate.address), candidate.length) ==
            0 ||
        errno == EINPROGRESS) {
      socket_ = fd;
      return;
    }
    lastConnectError_ = systemError(errno);
    ::close(fd);
  }
  fail(lastConnectError_.empty() ? "the name has no address to connect to" : lastConnectError_);
}

Transport::State TcpTransport::progress() {
  if (state_ != State::connecting) return state_;
  if (lookup_) {
    takeLookupResult();
    // A finished lookup may already have started a socket, which is then tested in this same call.
    if (state_ != State::connecting || lookup_) return state_;
  }
  if (socket_ < 0 || !writable(socket_)) return state_;
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR yields the result of the pending connect; 0 means it succeeded.
  if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) {
    lastConnectError_ = systemError(error);
    tryNextCandidate();
    return state_;
  }
  // Commands are a few bytes each and wait for their answer: send them at once.
  int on = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  state_ = State::connected;
  return state_;
}

Transport::Received TcpTransport::receive(std::span<std::uint8_t> into) {
  if (state_ != State::connected) return {0, state_ == State::failed};
  if (broken_) return {0, true};
  // A zero-length recv returns 0, which would be mistaken below for the server closing.
  if (into.empty()) return {};
  ssize_t got = ::recv(socket_, into.data(), into.size(), MSG_DONTWAIT);
  if (got > 0) return {static_cast<std::size_t>(got), false};
  if (got == 0) {
    failure_ = "the server closed the connection";
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return {};
  } else {
    failure_ = systemError(errno);
  }
  // The state stays connected, but later calls return early and the reason in failure_ is kept.
  broken_ = true;
  return {0, true};
}

std::size_t TcpTransport::send(std::span<const std::uint8_t> bytes) {
  if (state_ != State::connected || broken_ || bytes.empty()) return 0;
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE.
  ssize_t taken = ::send(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (taken >= 0) return static_cast<std::size_t>(taken);
  if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    failure_ = systemError(errno);
    broken_ = true;
  }
  return 0;
}

void TcpTransport::disconnect() {
  closeSocket();
  lookup_.reset();
  candidates_.clear();
  nextCandidate_ = 0;
  broken_ = false;
  // A failed state and its reason outlast the disconnect, until the next connect() clears them.
  if (state_ != State::failed) state_ = State::idle;
}

WakeSource TcpTransport::wakeSource(WakeSource::Ready ready) const {
  if (state_ == State::connecting) {
    if (lookup_) return {.fd = lookup_->done};
    return {.fd = socket_, .ready = WakeSource::Ready::write};
  }
  // An ended connection's descriptor stays readable, so offering it would end every wait at once.
  if (state_ != State::connected || broken_) return {};
  return {.fd = socket_, .ready = ready};
}

void TcpTransport::fail(std::string why) {
  closeSocket();
  lookup_.reset();
  failure_ = std::move(why);
  state_ = State::failed;
}

void TcpTransport::closeSocket() {
  if (socket_ >= 0) ::close(socket_);
  // Marks the socket as gone, so a repeated call cannot close a descriptor number that has since
  // been reused.
  socket_ = -1;
}

}  // namespace modemcheck::rfc2217
