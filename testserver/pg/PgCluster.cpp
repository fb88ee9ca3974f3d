#include "pg/PgCluster.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tsrv {

namespace {

// The role the server's sessions log on as.
constexpr const char* kRole = "tsrv";

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The folder of initdb and postgres: TESTSERVER_PG_BINDIR, Debian's
// PostgreSQL 15, or the PATH.
std::string FindBinDir() {
    if (const char* d = std::getenv("TESTSERVER_PG_BINDIR"); d && *d) return d;
    for (const char* d : {"/usr/lib/postgresql/15/bin", "/usr/local/pgsql/bin"})
        if (Executable(std::string(d) + "/postgres") && Executable(std::string(d) + "/initdb")) return d;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        std::string dir;
        while (std::getline(ss, dir, ':'))
            if (!dir.empty() && Executable(dir + "/postgres") && Executable(dir + "/initdb")) return dir;
    }
    throw std::runtime_error("PostgreSQL's programs (initdb, postgres) were not found; set TESTSERVER_PG_BINDIR");
}

std::string TempBase() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// The account the cluster's programs run as: the postgres user when this
// process is root (PostgreSQL refuses to run as root), else this process's.
struct RunAs {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

RunAs ClusterAccount() {
    RunAs r;
    if (::geteuid() != 0) return r;
    passwd* pw = ::getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root needs a postgres user for the PostgreSQL cluster");
    r.change = true;
    r.uid = pw->pw_uid;
    r.gid = pw->pw_gid;
    return r;
}

void GiveTo(const RunAs& as, const std::string& path) {
    if (as.change && ::chown(path.c_str(), as.uid, as.gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to the postgres user");
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}

void RemoveTree(const std::string& path) {
    if (!path.empty()) ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ReadFile(const std::string& path, size_t limit = 4000) {
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() > limit) s = s.substr(s.size() - limit);
    return s;
}

// Starts a program of the cluster as its account, output to logPath. With
// dieWithUs the child gets SIGQUIT (an immediate shutdown) when this thread
// ends, so a server killed outright leaves no cluster running.
pid_t Spawn(const RunAs& as, const std::vector<std::string>& argv, const std::string& logPath, const std::string& cwd,
            bool dieWithUs) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pid == 0) {
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        if (log >= 0) { ::dup2(log, 1); ::dup2(log, 2); }
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::setpgid(0, 0);  // a terminal's Ctrl-C reaches the server, which stops the cluster itself
        if (as.change) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0) ::_exit(126);
        }
        // after the change of user, which clears it
        if (dieWithUs) {
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
            if (::getppid() != parent) ::_exit(1);
        }
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::unsetenv("PGDATA");
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A private cluster's folder is made before its owner file is written.
constexpr time_t kOwnerlessGraceSeconds = 600;

}  // namespace

void PgCluster::RemoveStaleFolders(const std::string& base) {
    DIR* d = ::opendir(base.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "tsrv-pg-", 8) != 0) continue;
        const std::string folder = base + "/" + e->d_name;
        const std::string owner = ReadFile(folder + "/owner", 64);
        const long pid = std::atol(owner.c_str());
        if (pid <= 0) {
            // Another server may have just made the folder and not yet written
            // its owner: only a folder left ownerless for a while is stale.
            struct stat st{};
            if (::stat(folder.c_str(), &st) != 0 || ::time(nullptr) - st.st_mtime < kOwnerlessGraceSeconds) continue;
            stale.push_back(folder);
        } else if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.push_back(folder);
        }
    }
    ::closedir(d);
    for (const auto& folder : stale) {
        const long pm = std::atol(ReadFile(folder + "/data/postmaster.pid", 32).c_str());
        if (pm > 0) ::kill(static_cast<pid_t>(pm), SIGQUIT);
        RemoveTree(folder);
    }
}

namespace {

std::mutex gPrivateLock;
std::shared_ptr<PgCluster> gPrivate;

}  // namespace

std::shared_ptr<PgCluster> PgCluster::Private() {
    std::lock_guard<std::mutex> g(gPrivateLock);
    if (gPrivate) return gPrivate;
    RemoveStaleFolders(TempBase());
    std::shared_ptr<PgCluster> c(new PgCluster());
    std::string tmpl = TempBase() + "/tsrv-pg-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a folder for the PostgreSQL cluster");
    c->folder_ = buf.data();
    {
        std::ofstream(c->folder_ + "/owner") << ::getpid() << "\n";
    }
    const RunAs as = ClusterAccount();
    ::chmod(c->folder_.c_str(), 0755);
    GiveTo(as, c->folder_);
    c->socketDir_ = c->folder_;
    c->Init(c->folder_ + "/data");
    c->Launch();
    gPrivate = c;
    return c;
}

void PgCluster::ReleasePrivate() {
    std::shared_ptr<PgCluster> c;
    {
        std::lock_guard<std::mutex> g(gPrivateLock);
        c.swap(gPrivate);
    }
}

void PgCluster::StopPrivateNow() {
    std::lock_guard<std::mutex> g(gPrivateLock);
    if (gPrivate) gPrivate->Stop();
}

std::shared_ptr<PgCluster> PgCluster::KeptIn(const std::string& dir) {
    std::shared_ptr<PgCluster> c(new PgCluster());
    const RunAs as = ClusterAccount();
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("cannot use " + dir + " for the database");
    std::string tmpl = TempBase() + "/tsrv-sock-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a folder for the PostgreSQL socket");
    c->socketFolder_ = buf.data();
    ::chmod(c->socketFolder_.c_str(), 0755);
    GiveTo(as, c->socketFolder_);
    c->socketDir_ = c->socketFolder_;
    if (::access((dir + "/PG_VERSION").c_str(), F_OK) != 0) {
        GiveTo(as, dir);
        c->Init(dir);
    } else {
        c->dataDir_ = dir;
        c->binDir_ = FindBinDir();
    }
    c->Launch();
    return c;
}

std::shared_ptr<PgCluster> PgCluster::Attach(const std::string& conninfo) {
    std::shared_ptr<PgCluster> c(new PgCluster());
    c->conninfo_ = conninfo;
    return c;
}

PgCluster::~PgCluster() { Stop(); }

std::string PgCluster::ConnInfo(const std::string& dbname) const {
    return conninfo_ + " dbname='" + dbname + "'";
}

void PgCluster::Init(const std::string& dataDir) {
    binDir_ = FindBinDir();
    dataDir_ = dataDir;
    const RunAs as = ClusterAccount();
    const std::string log = (folder_.empty() ? socketDir_ : folder_) + "/initdb.log";
    pid_t pid = Spawn(as, {binDir_ + "/initdb", "-D", dataDir_, "-U", kRole, "-A", "trust", "--no-sync", "-E", "UTF8",
                           "--locale=C.UTF-8", "--no-instructions"},
                      log, socketDir_, false);
    if (WaitExit(pid) != 0) {
        std::string text = ReadFile(log);
        Stop();
        throw std::runtime_error("initdb failed: " + text);
    }
}

void PgCluster::Launch() {
    const RunAs as = ClusterAccount();
    const std::string log = socketDir_ + "/postgres.log";
    std::vector<std::string> argv = {
        binDir_ + "/postgres", "-D", dataDir_,
        "-c", "listen_addresses=", "-c", "unix_socket_directories=" + socketDir_,
        "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
        "-c", "max_connections=300", "-c", "shared_buffers=32MB", "-c", "max_locks_per_transaction=256",
        "-c", "logging_collector=off", "-c", "log_min_messages=fatal", "-c", "autovacuum=off",
        "-c", "max_prepared_transactions=64", "-c", "jit=off", "-c", "dynamic_shared_memory_type=mmap",
        // a runaway query fails instead of filling the disk
        "-c", "temp_file_limit=2GB"};
    postmaster_ = Spawn(as, argv, log, socketDir_, true);
    conninfo_ = "host='" + socketDir_ + "' user=" + kRole;
    const std::string ping = ConnInfo("postgres");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (PQping(ping.c_str()) == PQPING_OK) return;
        int status = 0;
        if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
            postmaster_ = -1;
            std::string text = ReadFile(log);
            Stop();
            throw std::runtime_error("PostgreSQL did not start: " + text);
        }
        if (std::chrono::steady_clock::now() > until) {
            std::string text = ReadFile(log);
            Stop();
            throw std::runtime_error("PostgreSQL did not start in time: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PgCluster::Stop() {
    if (postmaster_ > 0) {
        // a kept cluster shuts down cleanly; a private one at once
        ::kill(postmaster_, folder_.empty() ? SIGINT : SIGQUIT);
        WaitExit(postmaster_);
        postmaster_ = -1;
    }
    RemoveTree(folder_);
    folder_.clear();
    RemoveTree(socketFolder_);
    socketFolder_.clear();
}

}  // namespace tsrv
