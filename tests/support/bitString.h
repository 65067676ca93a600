#ifndef VORX_TEST_BITSTRING_H
#define VORX_TEST_BITSTRING_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

/* Bytes from a written-out bit string, most significant bit first, the last
 * byte padded with zero bits; any character other than 0 and 1 (spaces,
 * separators) is ignored. "1 0011" gives 0x98. */
inline std::vector<unsigned char> bitsToBytes(const std::string& bits)
{
    std::vector<unsigned char> out;
    unsigned int used = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (used % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= (unsigned char)(0x80u >> (used % 8));
        used++;
    }
    return out;
}

/* The n low bits of value as a bit string, most significant first. */
inline std::string bitsOf(uint64_t value, unsigned int n)
{
    std::string out;
    for (unsigned int i = n; i-- > 0;)
        out += ((value >> i) & 1u) ? '1' : '0';
    return out;
}

/* An EXI Unsigned Integer as a bit string: 7-bit groups, least significant
 * first, 0x80 on every group but the last. */
inline std::string unsignedBits(uint64_t value)
{
    std::string out;
    do {
        unsigned int group = (unsigned int)(value & 0x7F);
        value >>= 7;
        out += bitsOf(group | (value != 0 ? 0x80u : 0u), 8) + ' ';
    } while (value != 0);
    return out;
}

/* Whole octets as a bit string. */
inline std::string octetBits(std::initializer_list<unsigned int> octets)
{
    std::string out;
    for (unsigned int o : octets)
        out += bitsOf(o, 8) + ' ';
    return out;
}

#endif
