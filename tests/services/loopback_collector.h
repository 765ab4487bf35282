// LoopbackCollector: a small HTTP/1.1 server on 127.0.0.1 for the delivery tests. It binds a port
// of its own at once (so the port is reserved) and only starts listening when the test brings it
// up, so "collector down" is a refused connection. Each request is answered by the test's
// responder, which scripts the faults of a failing or hostile collector: any status, extra headers
// (Retry-After, Location), a body of any size (streamed), an answer held back entirely or stalled
// after its status and headers until the client gives up, and a connection reset. Each connection
// is served on a thread of its own (so one held answer does not hold up another service's
// requests) and closed after its answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services_test {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string body = "{}";
    bool hold = false;  // never answer; wait until the client closes the connection
    std::vector<std::pair<std::string, std::string>> headers;  // sent after the status line
    std::size_t bodyBytes = 0;       // when set, the body is this many bytes of `body` repeated
    bool stallAfterHeaders = false;  // send the status and headers, then nothing until closed
    bool reset = false;              // no answer: the connection is reset
};

class LoopbackCollector {
public:
    using Responder = std::function<HttpReply(const HttpRequest&, int aIndex)>;

    LoopbackCollector() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        pipe(wake_);
    }
    ~LoopbackCollector() {
        stop_ = true;
        char c = 1;
        (void)!write(wake_[1], &c, 1);
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : connections_)
            if (t.joinable()) t.join();
        close(fd_);
        close(wake_[0]);
        close(wake_[1]);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void setResponder(Responder aResponder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(aResponder);
    }
    void up() {
        listen(fd_, 16);
        thread_ = std::thread([this] { serve(); });
    }

    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until the predicate holds over what arrived, for at most aSeconds.
    bool waitFor(const std::function<bool(const std::vector<HttpRequest>&)>& aPredicate,
                 double aSeconds = 10) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(aSeconds),
                            [&] { return aPredicate(requests_); });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) break;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            connections_.emplace_back([this, c] {
                handle(c);
                close(c);
            });
        }
    }
    // Reads until the other end closes or the server stops.
    void waitClosed(int c) {
        char buf[512];
        while (!stop_) {
            pollfd p[2] = {{c, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) return;
            if (recv(c, buf, sizeof buf, 0) <= 0) return;
        }
    }
    void handle(int c) {
        std::string data;
        char buf[65536];
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        HttpRequest r;
        for (;;) {
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    parseHead(data.substr(0, headerEnd), r);
                    if (auto it = r.headers.find("content-length"); it != r.headers.end())
                        length = std::stoul(it->second);
                }
            }
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length) break;
            pollfd p[2] = {{c, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, 10000) <= 0 || (p[1].revents & POLLIN)) return;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
        }
        r.body = data.substr(headerEnd + 4, length);
        Responder responder;
        int index;
        {
            std::lock_guard lock(mutex_);
            responder = responder_;
            index = static_cast<int>(requests_.size());
            requests_.push_back(r);
        }
        cv_.notify_all();
        const HttpReply reply = responder ? responder(r, index) : HttpReply{};
        if (reply.hold) return waitClosed(c);
        if (reply.reset) {
            linger l{1, 0};  // closing now sends a reset instead of an orderly end
            setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return;
        }
        const std::size_t size = reply.bodyBytes ? reply.bodyBytes : reply.body.size();
        std::string head =
            "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
        if (!sendAll(c, head)) return;
        if (reply.stallAfterHeaders) return waitClosed(c);
        if (!reply.bodyBytes) {
            sendAll(c, reply.body);
            return;
        }
        std::string chunk;
        while (chunk.size() < 65536 && !reply.body.empty()) chunk += reply.body;
        for (std::size_t sent = 0; sent < size && !stop_;) {
            const std::size_t n = std::min(chunk.size(), size - sent);
            if (!sendAll(c, chunk.substr(0, n))) return;  // the client has had enough
            sent += n;
        }
    }
    bool sendAll(int c, const std::string& aData) {
        for (std::size_t off = 0; off < aData.size();) {
            pollfd p[2] = {{c, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, 10000) <= 0 || (p[1].revents & POLLIN) || !(p[0].revents & POLLOUT)) return false;
            const ssize_t n = send(c, aData.data() + off, aData.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                return false;
            }
            off += static_cast<std::size_t>(n);
        }
        return true;
    }
    static void parseHead(const std::string& aHead, HttpRequest& r) {
        std::size_t lineEnd = aHead.find("\r\n");
        const std::string first = aHead.substr(0, lineEnd);
        const std::size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
        r.method = first.substr(0, sp1);
        r.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = lineEnd == std::string::npos ? aHead.size() : lineEnd + 2;
        while (pos < aHead.size()) {
            std::size_t end = aHead.find("\r\n", pos);
            if (end == std::string::npos) end = aHead.size();
            const std::string line = aHead.substr(pos, end - pos);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                r.headers[name] = line.substr(v);
            }
            pos = end + 2;
        }
    }

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;  // the accepting thread's only
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<HttpRequest> requests_;
    Responder responder_;
};

}  // namespace services_test
