// testserver: listens on loopback and speaks the server side of Oracle Net,
// executing SQL on PostgreSQL.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "Config.h"
#include "pg/Database.h"
#include "pg/PgCluster.h"
#include "protocol/Session.h"

namespace {

std::atomic<bool> gStop{false};
// Written by the signal handler: a stop that comes just before the accept
// loop waits still wakes it (whichever thread the signal reaches).
int gWake[2] = {-1, -1};

void OnSignal(int) {
    gStop = true;
    const char b = 1;
    [[maybe_unused]] ssize_t r = write(gWake[1], &b, 1);
}

}  // namespace

int main(int argc, char** argv) {
    tsrv::Config cfg;
    try {
        cfg = tsrv::ParseArgs(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) { std::perror("pipe"); return 1; }
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int ls = socket(AF_INET, SOCK_STREAM, 0);
    if (ls < 0) { std::perror("socket"); return 1; }
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(cfg.port));
    if (inet_pton(AF_INET, cfg.bindAddress.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "bad listen address\n");
        return 2;
    }
    if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 64) != 0) {
        std::perror("bind");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    std::unique_ptr<tsrv::Database> db;
    try {
        db = std::make_unique<tsrv::Database>(cfg.database, cfg.pg);
        db->AddDirectories(cfg.directories);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "testserver: %s\n", e.what());
        return 1;
    }
    int nextId = 1;
    std::atomic<int> live{0};
    fcntl(ls, F_SETFL, fcntl(ls, F_GETFL) | O_NONBLOCK);
    while (!gStop) {
        pollfd fds[2] = {{ls, POLLIN, 0}, {gWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) continue;
        // an accepted socket does not inherit the listener's O_NONBLOCK
        int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) continue;
        int nodelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
        int id = nextId++;
        ++live;
        std::thread([fd, id, &cfg, &db, &live] {
            {
                tsrv::Session s(fd, cfg, *db, id);
                s.Run();
            }
            --live;
        }).detach();
    }
    close(ls);
    // let running sessions end before the database goes away
    for (int i = 0; i < 50 && live > 0; ++i) usleep(100000);
    if (live > 0) {
        // sessions still run: the cluster stops under them
        tsrv::PgCluster::StopPrivateNow();
        _exit(0);
    }
    db.reset();
    tsrv::PgCluster::ReleasePrivate();
    return 0;
}
