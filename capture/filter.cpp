// The LAN filter.
#include "capture/filter.h"
#include "textkit.h"

namespace capture {

bool lan_bound(const Summary& summary) {
    char first[sizeof summary.destination] = "", second[sizeof summary.destination] = "";
    CpWordN(summary.destination, first, '.', 1);
    CpWordN(summary.destination, second, '.', 2);
    return COMPstr(first, "192") == 0 && COMPstr(second, "168") == 0;
}

}  // namespace capture
