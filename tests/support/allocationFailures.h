#ifndef VORX_TEST_ALLOCATIONFAILURES_H
#define VORX_TEST_ALLOCATIONFAILURES_H

#include <functional>

#include "procTypes.h"

/* Allocation-failure loops in the manner of expat's allocation tests, over
 * the test build's refusal seam (memManagement.h).
 *
 * refuseEachRequest runs `operation` again and again, refusing its first
 * heap request, then its second, and so on, until a run makes fewer
 * requests than the one to be refused; `afterRefusal(nth, result)` judges
 * every run whose nth request was refused. The loop runs twice: refusing
 * the nth request alone (the rest of the run, clean-up included, finds the
 * heap working), then the nth and every later one (clean-up must not need
 * the heap). Each run must set up and release everything itself: the
 * library's heap blocks are counted after every run, so that a leak names
 * the refusal that caused it (the leak checker of the sanitizer build sees
 * the rest at exit). Returns the number of heap requests of the operation. */
unsigned long refuseEachRequest(const std::function<errorCode()>& operation,
                                const std::function<void(unsigned long nth, errorCode result)>& afterRefusal);

#endif
