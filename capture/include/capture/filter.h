// The filter stage: which packets reach a recorder.
#pragma once

#include "capture/packet.h"

namespace capture {

// LAN filter: true when the destination's first two dotted words are "192"
// and "168", i.e. for 192.168.0.0 to 192.168.255.255.
bool lan_bound(const Summary& summary);

}  // namespace capture
