// The service files as cmake --install lays them out under a prefix: the
// systemd units pass systemd-analyze verify (which also checks that the
// programs they start exist and are executable), and logrotate reads its file
// without an error.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::run;
using testsupport::TempDir;

// The build's whole install under a scratch prefix.
std::string install(const TempDir& dir) {
    const std::string build = std::filesystem::path(testsupport::bin("pktlogC")).parent_path().parent_path();
    const auto r = run({"cmake", "--install", build, "--prefix", dir.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return dir.path();
}

bool have(const char* program) {
    return run({"sh", "-c", std::string("command -v ") + program}).status == 0;
}

TEST(ServiceFiles, InstalledUnitsVerify) {
    if (!have("systemd-analyze")) {
        if (testsupport::under_ci()) FAIL() << "systemd-analyze is missing (scripts/install-deps installs systemd)";
        GTEST_SKIP() << "needs systemd-analyze (scripts/install-deps)";
    }
    TempDir dir;
    const std::string prefix = install(dir);
    for (const std::string program : {"pktlogC", "pktsql", "pktacct"}) {
        SCOPED_TRACE(program);
        const std::string unit = prefix + "/lib/systemd/system/" + program + "@.service";
        const std::string text = testsupport::read_file(unit);
        EXPECT_NE(text.find("\nExecStart=" + prefix + "/bin/" + program + " -q -Z pkttools %I "), std::string::npos)
            << text;
        // Manual pages are checked by their own install; man's path does not know the prefix.
        const auto r = run({"systemd-analyze", "verify", "--man=no", unit});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "") << "a warning is a fault too";
    }
}

TEST(ServiceFiles, InstalledLogrotateFileReads) {
    if (!have("logrotate")) {
        if (testsupport::under_ci()) FAIL() << "logrotate is missing (scripts/install-deps installs it)";
        GTEST_SKIP() << "needs logrotate (scripts/install-deps)";
    }
    TempDir dir;
    const std::string config = install(dir) + "/etc/logrotate.d/pkttools";
    EXPECT_EQ(testsupport::read_file(config),
              testsupport::read_file(testsupport::source_dir() + "/contrib/logrotate/pkttools"));
    // --debug reads the file and rotates nothing.
    const auto r = run({"logrotate", "--debug", "--state", dir.file("state"), config});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
}

}  // namespace
