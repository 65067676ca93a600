#ifndef VORX_BYTEORDER_H
#define VORX_BYTEORDER_H

#include <cstdint>
#include <cstring>

/* Eight buffer bytes as one big-endian word, the bit order of EXI streams.
 * memcpy keeps the access free of alignment and aliasing assumptions. */
inline uint64_t loadBigEndian64(const void* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

inline void storeBigEndian64(void* p, uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(p, &word, sizeof word);
}

#endif
