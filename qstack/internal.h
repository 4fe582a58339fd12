// Helpers shared inside qstack; not part of the installed interface.
#pragma once

#include "qstack.h"

namespace qstack {

// Number of characters a queue holds: (write - read) modulo the capacity,
// plus the full flag. NUL bytes count like any other character.
int held(const QueueBlock& queue);

}  // namespace qstack
