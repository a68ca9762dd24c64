/*
 * Speaks HTTP/1.1 over one blocking TCP socket with no library client in between. The constructor
 * resolves the host and connects with send and receive timeouts. read_reply collects received
 * bytes in pending_, so when one recv brings more than one answer, the rest waits there for the
 * next call. status_of, header_of and body_of pick apart a string that read_reply returned.
 */
#include "support/raw_client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tavvik/util/text.h"

namespace tavvik::test {

RawConn::RawConn(const std::string& host, int port, std::chrono::milliseconds timeout,
                 int receive_buffer) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return;
  // Tries each resolved address in turn and stops at the first that connects, since fd_ is then no
  // longer negative; a failed connect below puts it back to -1.
  for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) {
    fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd_ < 0) continue;
    timeval tv{};
    // Splits the milliseconds into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec
    // 500000.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Before connecting, so the window offered is that small from the start.
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (::connect(fd_, ai->ai_addr, ai->ai_addrlen) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ::freeaddrinfo(found);
}

RawConn::~RawConn() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConn::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process; a partial send drops only the bytes taken and loops.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawConn::half_close() { ::shutdown(fd_, SHUT_WR); }

void RawConn::reset() {
  // Linger on with a zero timeout makes close() send a reset and discard unsent data, rather than
  // an orderly end of stream.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  fd_ = -1;
}

std::string RawConn::read_reply() {
  char chunk[4096];
  while (true) {
    const auto end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string head = pending_.substr(0, end + 4);
      const std::string length = header_of(head, "Content-Length");
      // The reply spans the head plus Content-Length bytes, and without that header the body
      // counts as empty: a blank line found at 36 with Content-Length 10 gives want 50.
      const std::size_t want =
          end + 4 + (length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10));
      if (pending_.size() >= want) {
        std::string reply = pending_.substr(0, want);
        pending_.erase(0, want);
        return reply;
      }
    }
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // End of stream, an error or the receive timeout all give an empty string, whatever part of a
    // reply is buffered.
    if (n <= 0) return {};
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool RawConn::closed_by_peer() {
  char chunk[4096];
  while (true) {
    // Reads and drops data until the stream ends; a receive timeout fails with an error other than
    // ECONNRESET and so counts as not closed.
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

int status_of(const std::string& reply) {
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::atoi(reply.substr(9, 3).c_str());
}

std::string header_of(const std::string& reply, std::string_view name) {
  const std::string lower_name = util::to_lower_ascii(name) + ":";
  std::size_t pos = reply.find("\r\n");
  while (pos != std::string::npos) {
    const std::size_t start = pos + 2;
    const std::size_t end = reply.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string line = reply.substr(start, end - start);
    // The lowered leading characters are compared with the lowered name plus its colon, so a
    // longer header name that merely starts with the name does not match.
    if (util::to_lower_ascii(line.substr(0, lower_name.size())) == lower_name) {
      std::string value = line.substr(lower_name.size());
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    pos = end;
  }
  return {};
}

std::string body_of(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

}  // namespace tavvik::test
