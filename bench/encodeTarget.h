/* What the encoding benchmarks share: a write callback that only counts
 * the bytes, and Strings over std::string text. */
#ifndef VORX_BENCH_ENCODE_TARGET_H
#define VORX_BENCH_ENCODE_TARGET_H

#include <string>

#include "EXISerializer.h"

namespace encodeTarget {

inline size_t discard(void* buf, size_t size, void* stream)
{
    (void)buf;
    *static_cast<size_t*>(stream) += size;
    return size;
}

inline String toString(const std::string& s)
{
    String out;
    asciiToString(s.c_str(), &out, nullptr, FALSE);
    return out;
}

} // namespace encodeTarget

#endif
