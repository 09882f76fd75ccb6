// Peers for the GDB back-end tests: a byte pipe to script raw link traffic, and a small GDB server
// on a loopback port that answers packets through a function, so that whole exchanges run over a
// real socket.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/gdb/gdbremote.h"
#include "host/os/sockets.h"

// Collects what the back end shows as information messages and protocol log.
struct GdbTextLog {
    static std::vector<std::string> &Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Take(const char *text) { Lines().push_back(text); }
    static bool Has(const std::string &line) {
        for (const std::string &l : Lines())
            if (l == line)
                return true;
        return false;
    }
    static int Count(const std::string &line) {
        int n = 0;
        for (const std::string &l : Lines())
            n += l == line;
        return n;
    }
};

// A connected socket pair: the client end goes into the connection record, the test plays the
// remote on the other end.
struct GdbPipe {
    int client = -1, peer = -1;
    GdbPipe() {
        int s[2];
        if (OS_SocketPair(s) == 0) {
            client = s[0];
            peer = s[1];
        }
    }
    ~GdbPipe() {
        if (client >= 0)
            OS_SocketClose(client);
        if (peer >= 0)
            OS_SocketClose(peer);
    }
    void Send(const std::string &bytes) const { OS_SocketSend(peer, bytes.data(), bytes.size()); }
    // Everything the client wrote so far.
    std::string Drain() const {
        std::string out;
        char buffer[4096];
        while (OS_SocketWaitReadable(peer, 0) == 1) {
            const long n = OS_SocketReceive(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    GdbLinkConfig Config(int timeoutMs = 40) const {
        GdbLinkConfig c;
        c.socket = client;
        c.serial = -1;
        c.readTimeout = timeoutMs;
        return c;
    }
};

inline std::string GdbFramed(const std::string &data) {
    return GDB_Frame(data.data(), data.size());
}

// A GDB server on 127.0.0.1 that answers each packet with answer(data); an answer of "<none>"
// sends nothing. The interrupt character arrives as the packet "\x03".
class FakeGdbServer {
public:
    explicit FakeGdbServer(std::function<std::string(const std::string &)> answer)
        : answer_(std::move(answer)) {
        listen_ = OS_SocketCreate(4, true);
        OS_SocketBind(listen_, OS_Ipv4Address(0x7F000001, 0));
        OS_SocketListen(listen_, 1);
        port_ = OS_SocketLocalPort(listen_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeGdbServer() {
        stop_ = true;
        thread_.join();
        if (conn_ >= 0)
            OS_SocketClose(conn_);
        OS_SocketClose(listen_);
    }
    int Port() const { return port_; }
    std::string Device() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }
    bool Received(const std::string &packet) {
        for (const std::string &p : Packets())
            if (p == packet)
                return true;
        return false;
    }
    // Sends a packet of its own (a stop reply after a resume).
    void Push(const std::string &data) {
        std::lock_guard<std::mutex> lock(mutex_);
        pushed_.push_back(data);
    }
    // Sends a notification ("%" frame).
    void Notify(const std::string &data) {
        std::lock_guard<std::mutex> lock(mutex_);
        pushed_.push_back("%" + data);
    }
    // Closes the connection from the server's side.
    void Hangup() { hangup_ = true; }

private:
    void Send(const std::string &bytes) const { OS_SocketSend(conn_, bytes.data(), bytes.size()); }
    void Run() {
        while (!stop_ && conn_ < 0)
            if (OS_SocketWaitReadable(listen_, 20000) == 1)
                conn_ = OS_SocketAccept(listen_, nullptr);
        std::string data;
        enum { IDLE, BODY, SUM1, SUM2 } state = IDLE;
        while (!stop_) {
            if (hangup_) {
                OS_SocketClose(conn_);
                conn_ = -1;
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const std::string &p : pushed_)
                    Send(p[0] == '%' ? "%" + GdbFramed(p.substr(1)).substr(1) : GdbFramed(p));
                pushed_.clear();
            }
            if (OS_SocketWaitReadable(conn_, 10000) != 1)
                continue;
            char c;
            if (OS_SocketReceive(conn_, &c, 1) != 1)
                return;
            switch (state) {
            case IDLE:
                if (c == '$') {
                    data.clear();
                    state = BODY;
                } else if (c == 3) {
                    Answer("\x03", false);
                }
                break;
            case BODY:
                if (c == '#')
                    state = SUM1;
                else
                    data += c;
                break;
            case SUM1:
                state = SUM2;
                break;
            case SUM2:
                state = IDLE;
                Answer(data, true);
                break;
            }
        }
    }
    void Answer(const std::string &data, bool ack) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            packets_.push_back(data);
        }
        if (ack)
            Send("+");
        const std::string reply = answer_(data);
        if (reply != "<none>")
            Send(GdbFramed(reply));
    }

    std::function<std::string(const std::string &)> answer_;
    int listen_ = -1, conn_ = -1, port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, hangup_{false};
    std::mutex mutex_;
    std::vector<std::string> packets_, pushed_;
};
