// The quick start's sample capture file, data/sample.pcap, is what
// data/make_sample writes. The two files are compared record by record
// through libpcap: on a machine of the other byte order every header of the
// generated file differs in its bytes, though not in what it says.
#include <pcap/pcap.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using testsupport::bin;
using testsupport::TempDir;

// A capture file as text: its link type and snapshot length, then one line per
// record (timestamp, length on the wire, captured bytes in hex).
std::vector<std::string> read_capture(const std::string& path) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    const std::unique_ptr<pcap_t, void (*)(pcap_t*)> pcap(pcap_open_offline(path.c_str(), errbuf), pcap_close);
    if (!pcap) {
        ADD_FAILURE() << errbuf;
        return {};
    }
    std::vector<std::string> lines = {"link type " + std::to_string(pcap_datalink(pcap.get())) + ", snapshot " +
                                      std::to_string(pcap_snapshot(pcap.get()))};
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int status;
    while ((status = pcap_next_ex(pcap.get(), &header, &data)) == 1) {
        char text[64];
        std::snprintf(text, sizeof text, "%lld.%06ld %u:", static_cast<long long>(header->ts.tv_sec),
                      static_cast<long>(header->ts.tv_usec), header->len);
        std::string line = text;
        for (bpf_u_int32 i = 0; i < header->caplen; ++i) {
            std::snprintf(text, sizeof text, " %02x", data[i]);
            line += text;
        }
        lines.push_back(line);
    }
    if (status != PCAP_ERROR_BREAK) ADD_FAILURE() << path << ": " << pcap_geterr(pcap.get());
    return lines;
}

TEST(SampleCapture, TrackedFileIsTheGeneratorsOutput) {
    TempDir dir;
    const auto r = testsupport::run({bin("make_sample"), dir.file("sample.pcap")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_capture(testsupport::source_dir() + "/data/sample.pcap"), read_capture(dir.file("sample.pcap")))
        << "data/sample.pcap is not what data/make_sample.cpp writes; rewrite it with "
           "build/bin/make_sample data/sample.pcap";
}

}  // namespace
