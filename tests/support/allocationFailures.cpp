/*
 * Reruns an operation with one more heap request let through each time, in two passes that differ
 * in what follows the refusal. Each run arms the refusal, calls the operation, reads whether a
 * request was refused and disarms again before the checks.
 */
#include "allocationFailures.h"

#include <gtest/gtest.h>

#include "memManagement.h"

namespace {

/* No operation of the tests comes near this many requests; a run that
 * reaches it is a loop that never ends. */
constexpr unsigned long MAX_REQUESTS = 1000000;

} // namespace

unsigned long refuseEachRequest(const std::function<errorCode()>& operation,
                                const std::function<void(unsigned long nth, errorCode result)>& afterRefusal)
{
    unsigned long requests = MAX_REQUESTS;
    for (boolean andLater : {FALSE, TRUE}) {
        SCOPED_TRACE(andLater ? "refusing every request from the nth on" : "refusing the nth request alone");
        unsigned long nth = 1;
        for (; nth < MAX_REQUESTS; nth++) {
            const long before = heapBlocksInUse();
            refuseAllocation(nth, andLater);
            const errorCode result = operation();
            const bool refused = allocationRefused() != FALSE;
            refuseAllocation(0, FALSE);
            EXPECT_EQ(heapBlocksInUse() - before, 0) << "heap blocks kept after refusing request " << nth;
            if (!refused)
                break;
            afterRefusal(nth, result);
        }
        EXPECT_LT(nth, MAX_REQUESTS) << "the operation never ran without a refusal";
        // With three requests the loop breaks at nth 4 and gives 3; the count of the second pass
        // is the one returned.
        requests = nth - 1;
    }
    return requests;
}
