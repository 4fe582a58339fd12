// pktacct capturing live on the test namespace's loopback interface:
// LAN-bound UDP (to and from an address of the LAN put on that lo) is
// counted as lan traffic, and an interval's rows reach the table when the
// interval ends, with no packet after it.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "frames.h"
#include "support.h"

namespace {

using testsupport::bin;
using testsupport::sql;

TEST(LivePktacct, QuietIntervalReachesTheTableAndEveryDatagramCounts) {
    REQUIRE_WORLD("the test namespace's loopback interface and a MariaDB server");
    testsupport::fresh_database("pktacct_live");
    frames::add_lan_address();
    testsupport::Child pktacct({bin("pktacct"), "-q", "--name", "live", "--interval", "10", "lo", "pktacct_live"});
    ASSERT_TRUE(pktacct.wait_for_output("Main!\n")) << pktacct.err_so_far();
    const auto lan_totals = [] {
        return sql(
            "SELECT SUM(PACKETS),SUM(BYTES) FROM Traffic1 WHERE LOCAL='192.168.77.1' AND "
            "REMOTE='192.168.77.1' AND DIR='lan' AND PROTO=17",
            "pktacct_live");
    };
    const auto totals = [](int n) {
        long bytes = 0;
        for (int i = 0; i < n; ++i) bytes += 28 + static_cast<long>(frames::lan_payload(i));
        return std::to_string(n) + "\t" + std::to_string(bytes) + "\n";
    };
    // Each burst's interval reaches the table at most an interval (10 s), a
    // second and a batch after it, with no packet after it and no signal.
    const auto wait_for_totals = [&](int n) {
        return testsupport::eventually([&] { return lan_totals() == totals(n); }, 10 + testsupport::kPatience);
    };
    frames::send_lan_udp(200);
    EXPECT_TRUE(wait_for_totals(200)) << lan_totals();
    frames::send_lan_udp(300, 0, 200);
    EXPECT_TRUE(wait_for_totals(500)) << lan_totals();
    pktacct.signal(SIGTERM);
    const auto r = pktacct.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\npktacct: 0 packets dropped by kernel\n"), std::string::npos) << r.err;
    EXPECT_EQ(lan_totals(), totals(500));
}

}  // namespace
