#pragma once
// One TCP connection spoken to byte by byte, for what a library client
// never sends: announced bodies left unsent, trickled or oversized heads,
// requests over a connection kept across a server's close.

#include <chrono>
#include <string>
#include <string_view>

namespace tavvik::test {

class RawConn {
 public:
  // Connects to host:port; every read waits at most `timeout`. A
  // `receive_buffer` in bytes keeps the kernel from taking in more of a
  // reply than that until it is read, as a slow reader's would.
  RawConn(const std::string& host, int port,
          std::chrono::milliseconds timeout = std::chrono::seconds(5), int receive_buffer = 0);
  ~RawConn();
  RawConn(const RawConn&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the connection refused the bytes (closed or reset).
  bool send(std::string_view bytes);
  // Ends the sending side, as a script does once its request is out.
  void half_close();
  // Ends the connection with a reset instead of an orderly close.
  void reset();
  // One answer's head and its Content-Length body; "" when nothing came in time.
  std::string read_reply();
  // Whether the server closed the connection (end of stream or reset)
  // before the timeout, discarding whatever came first.
  bool closed_by_peer();

 private:
  int fd_ = -1;
  std::string pending_;
};

// The status of an answer read by read_reply (0 for none).
int status_of(const std::string& reply);
// A header's value in an answer ("" when absent), name matched in any case.
std::string header_of(const std::string& reply, std::string_view name);
// The body after the head.
std::string body_of(const std::string& reply);

}  // namespace tavvik::test
