// A FILE* owned by a unique_ptr, so that every early return closes it.
// Close explicitly (fclose(file.release())) where the result of the close
// matters, as for a file that was written.
#pragma once

#include <cstdio>
#include <memory>

namespace common {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace common
