// pktsql capturing live on the test namespace's loopback interface: traffic
// to 127.0.0.1 is counted and printed, but gives no row.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

TEST(LivePktsql, LoopbackTrafficGivesNoRow) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    testsupport::fresh_database("pktsql_live");

    testsupport::Child pktsql({testsupport::bin("pktsql"), "lo", "pktsql_live"});
    ASSERT_TRUE(pktsql.wait_for_output("Main!\n")) << pktsql.out_so_far();
    frames::send_udp(100, 3);
    frames::tcp_exchange(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pktsql.signal(SIGTERM);
    const auto r = pktsql.wait();
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(r.out.rfind("Yes!Connect!\nYES! Select!\nMain!\n1\n  \n2\n  \n3\n  \n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nNumber of packets = "), std::string::npos);
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::sql("SELECT COUNT(*) FROM Pack1", "pktsql_live"), "0\n");
}

}  // namespace
