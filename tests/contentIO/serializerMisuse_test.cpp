/* An application may call the encoder's operations in any order and with
 * any values: every call must come back with a code, the stream must close
 * cleanly, and nothing may crash, leak or read out of bounds (the suite
 * runs under ASan and UBSan). */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EXISerializer.h"
#include "parserHarness.h"

namespace {

// Drives the encoder with random calls in random order, using a sink that counts the bytes,
// discards them and reports them all as accepted. Each seed draws a buffer, options and a list of
// operations, and the stream is closed at the end whatever happened before. Return codes of the
// operations are ignored on purpose: the test passes if nothing crashes and enough streams open.
size_t drain(void* buf, size_t size, void* stream)
{
    (void)buf;
    *static_cast<size_t*>(stream) += size;
    return size;
}

TEST(SerializerMisuse, RandomOperationSequencesFailCleanly)
{
    // The namespaces and the names type, nil and int are in the pool so that random names
    // sometimes form a real xsi:type or xsi:nil.
    const std::vector<std::string> texts = {"", "a", "urn:x", "http://www.w3.org/2001/XMLSchema-instance",
                                            "http://www.w3.org/2001/XMLSchema", "type", "nil", "int", "p",
                                            "anyType", "NMTOKENS"};
    // Counts the seeds that got past initStream; without it the test could pass with every stream
    // refused and no operation run.
    unsigned opened = 0;
    QuietStdout quiet;
    for (unsigned seed = 1; seed <= 2000; seed++) {
        std::mt19937 rng(seed);
        auto pick = [&](unsigned n) { return (unsigned)(rng() % n); };
        std::vector<String> strings;
        // These strings borrow the characters of texts, which must outlive them. An empty text
        // becomes a null pointer with length 0.
        for (const std::string& t : texts)
            strings.push_back(String{t.empty() ? nullptr : const_cast<char*>(t.data()), t.size()});
        auto anyString = [&]() { return &strings[pick((unsigned)strings.size())]; };
        auto anyQName = [&]() {
            // One name in four has no prefix and one in ten has no URI pointer, while the local
            // name is always set.
            QName q{anyString(), anyString(), pick(4) ? anyString() : nullptr};
            if (pick(10) == 0)
                q.uri = nullptr;
            return q;
        };

        EXIStream strm{};
        // Between 5 and 44 bytes, so the buffer fills quickly; in a third of the seeds there is no
        // callback to empty it.
        std::vector<char> buf(5 + pick(40));
        size_t written = 0;
        BinaryBuffer b{buf.data(), buf.size(), 0, {pick(3) ? drain : nullptr, &written}};
        serialize.initHeader(&strm);
        strm.header.opts.enumOpt = (unsigned char)(pick(2) ? 0 : rng() & 0x4E);
        strm.header.opts.preserve = (unsigned char)(pick(2) ? 0 : PRESERVE_PREFIXES);
        strm.header.opts.schemaIDMode = (SchemaIdMode)pick(4);
        strm.header.opts.valuePartitionCapacity = pick(2) ? INDEX_MAX : pick(4);
        strm.header.opts.valueMaxLength = pick(2) ? INDEX_MAX : pick(3);
        if (serialize.initStream(&strm, b, nullptr) == VORX_OK) {
            opened++;
            // Results are dropped here too, so the operations below also run on a stream whose
            // header or start failed.
            serialize.exiHeader(&strm);
            serialize.startDocument(&strm);
            EXITypeClass vt;
            char flush[64];
            unsigned int flushed = 0;
            for (int op = 0, n = 5 + (int)pick(60); op < n; op++) {
                switch (pick(15)) {
                case 0: serialize.startElement(&strm, anyQName(), &vt); break;
                case 1: serialize.endElement(&strm); break;
                case 2: serialize.attribute(&strm, anyQName(), (boolean)pick(2), &vt); break;
                case 3: serialize.stringData(&strm, *anyString()); break;
                // Subtracting a halved second draw gives both signs, from about -2^31 up to 2^32.
                case 4: serialize.intData(&strm, (Integer)rng() - (Integer)(rng() >> 1)); break;
                case 5: serialize.booleanData(&strm, (boolean)pick(2)); break;
                case 6: serialize.qnameData(&strm, anyQName()); break;
                case 7: serialize.listData(&strm, pick(4)); break;
                case 8: serialize.decimalData(&strm, Decimal{(int64_t)rng(), (int16_t)(pick(9) - 4)}); break;
                case 9: serialize.floatData(&strm, Float{(int64_t)rng(), (int16_t)pick(100)}); break;
                // The length is at most 3, so the call never reads past the literal.
                case 10: serialize.binaryData(&strm, "xyz", pick(4)); break;
                case 11: {
                    VORXDateTime dt{};
                    dt.dateTime.tm_year = 100 + (int)pick(50);
                    dt.dateTime.tm_mon = (int)pick(12);
                    dt.dateTime.tm_mday = 1 + (int)pick(28);
                    // Presence bits are drawn on their own, while the fraction and zone keep the
                    // zeros from dt{}.
                    dt.presenceMask = (unsigned char)pick(4);
                    serialize.dateTimeData(&strm, dt);
                    break;
                }
                case 12: serialize.namespaceDeclaration(&strm, *anyString(), *anyString(), (boolean)pick(2)); break;
                case 13: serialize.flushEXIData(&strm, flush, sizeof flush, &flushed); break;
                default: serialize.endDocument(&strm); break;
                }
            }
        }
        // Stands outside the if, so a stream that initStream refused is closed as well; strm{}
        // gives it a defined state from the start.
        serialize.closeEXIStream(&strm);
    }
    /* Most option draws give a working stream. */
    EXPECT_GT(opened, 1000u);
}

} // namespace
