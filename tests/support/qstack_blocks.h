// Queue and stack blocks of qstack owned by a test: each is deleted with its
// owner.
#pragma once

#include "qstack.h"

#include <memory>

namespace testsupport {

struct DeleteBlock {
    void operator()(QueueBlock* queue) const { DeleteQueue(queue); }
    void operator()(StackBlock* stack) const { DeleteStack(stack); }
};
using Queue = std::unique_ptr<QueueBlock, DeleteBlock>;
using Stack = std::unique_ptr<StackBlock, DeleteBlock>;

}  // namespace testsupport
