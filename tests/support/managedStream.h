#ifndef VORX_TEST_MANAGEDSTREAM_H
#define VORX_TEST_MANAGEDSTREAM_H

#include <vector>

#include "memManagement.h"
#include "streamFixture.h"

/* A decoding TestStream that also owns an allocation list, as decoders that
 * keep what they read (strings) need; the list is freed with the object. */
struct ManagedReader
{
    TestStream t;

    ManagedReader(const std::vector<unsigned char>& bytes, unsigned char enumOpt = 0, size_t bufLen = 64,
                  bool withCallback = false)
    {
        t.initReader(bytes, bufLen, withCallback, enumOpt);
        initAllocList(&t.strm.memList);
    }
    ~ManagedReader() { freeAllocList(&t.strm.memList); }
    ManagedReader(const ManagedReader&) = delete;
    ManagedReader& operator=(const ManagedReader&) = delete;

    EXIStream* strm() { return &t.strm; }
};

#endif
