// A scripted HTTP server for the client tests: answers each request with
// the next canned reply and records what it received.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace kw::test {

class HttpServer {
 public:
  struct Reply {
    std::string bytes;
    bool close = false;  // close the connection after it
  };

  using Responder = std::function<std::string(const std::string& request)>;
  HttpServer() : server_([this](int fd) { Serve(fd); }) {}
  // Answers every request through the function instead of the queue.
  explicit HttpServer(Responder responder) : responder_(std::move(responder)), server_([this](int fd) { Serve(fd); }) {}
  int Port() const { return server_.Port(); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  void Push(std::string bytes, bool close = false) {
    std::lock_guard<std::mutex> g(m_);
    replies_.push_back({std::move(bytes), close});
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }
  int Connections() const { return server_.Accepted(); }

  static std::string Ok(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
  }

 private:
  void Serve(int fd) {
    for (;;) {
      std::string head = FakeServer::ReadUntil(fd, "\r\n\r\n", 5000);
      if (head.empty()) return;
      std::string body;
      size_t cl = head.find("Content-Length: ");
      if (cl != std::string::npos) {
        size_t n = std::stoul(head.substr(cl + 16));
        body = FakeServer::ReadExactly(fd, n);
      } else if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
        for (;;) {
          std::string line = FakeServer::ReadUntil(fd, "\r\n");
          body += line;
          size_t n = std::stoul(line, nullptr, 16);
          if (n == 0) {
            body += FakeServer::ReadUntil(fd, "\r\n");
            break;
          }
          body += FakeServer::ReadExactly(fd, n + 2);
        }
      }
      Reply reply;
      if (responder_) {
        {
          std::lock_guard<std::mutex> g(m_);
          requests_.push_back(head + body);
        }
        FakeServer::Send(fd, responder_(head + body));
        return;  // one request per connection, like a script server
      }
      {
        std::lock_guard<std::mutex> g(m_);
        requests_.push_back(head + body);
        if (replies_.empty()) return;
        reply = replies_.front();
        replies_.pop_front();
      }
      FakeServer::Send(fd, reply.bytes);
      if (reply.close) return;
    }
  }

  Responder responder_;
  std::mutex m_;
  std::deque<Reply> replies_;
  std::vector<std::string> requests_;
  FakeServer server_;
};

}  // namespace kw::test
