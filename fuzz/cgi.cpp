// CpStr_CGI on arbitrary text, into a buffer of exactly source length + 1 and
// in place; both must give the same bytes.
#include <textkit.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source = std::string(reinterpret_cast<const char*>(data), size).c_str();
    auto dest = std::make_unique<char[]>(source.size() + 1);
    const int n = CpStr_CGI(source.c_str(), dest.get());

    auto same = std::make_unique<char[]>(source.size() + 1);
    std::memcpy(same.get(), source.c_str(), source.size() + 1);
    const int n_same = CpStr_CGI(same.get(), same.get());

    if (n < 0 || static_cast<size_t>(n) > source.size() || n != n_same || dest[n] != '\0' ||
        std::memcmp(dest.get(), same.get(), static_cast<size_t>(n)) != 0)
        std::abort();
    return 0;
}
