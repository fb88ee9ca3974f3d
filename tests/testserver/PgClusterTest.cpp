// Clean-up of private clusters' folders left by servers that are gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pg/PgCluster.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    const char* name;
    const char* owner;   // contents of its owner file, or nullptr for none
    bool old;            // last changed an hour ago
    bool kept;
};

TEST(PgClusterCleanUp, RemovesOnlyFoldersOfGoneServers) {
    char tmpl[] = "/tmp/pgcluster-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path base = tmpl;
    const std::string me = std::to_string(::getpid());
    const Folder cases[] = {
        {"tsrv-pg-live", me.c_str(), true, true},
        {"tsrv-pg-gone", "2147483646", false, false},
        // a server that has made its folder and not yet written its owner
        {"tsrv-pg-fresh", nullptr, false, true},
        {"tsrv-pg-abandoned", nullptr, true, false},
        {"tsrv-pg-emptyowner", "", true, false},
        {"other-folder", nullptr, true, true},
    };
    for (const Folder& f : cases) {
        fs::create_directory(base / f.name);
        if (f.owner) std::ofstream(base / f.name / "owner") << f.owner;
        if (f.old) {
            timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimes((base / f.name).c_str(), hourAgo), 0);
        }
    }
    tsrv::PgCluster::RemoveStaleFolders(base.string());
    for (const Folder& f : cases) EXPECT_EQ(fs::exists(base / f.name), f.kept) << f.name;
    fs::remove_all(base);
}

}  // namespace
