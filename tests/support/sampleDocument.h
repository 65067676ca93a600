#ifndef VORX_TEST_SAMPLEDOCUMENT_H
#define VORX_TEST_SAMPLEDOCUMENT_H

/* What the tests of vorxe and vorxd expect of the sample document, and the
 * capabilities its two roads wait for. */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EXISerializer.h"
#include "grammarGenerator.h"
#include "programRunner.h"
#include "xmlFixture.h"

#define SAMPLE_NS "http://www.vorx.example/sample/multi"
#define SAMPLE_NESTED_NS "http://www.vorx.example/sample/nest"

/* The out-of-band options of the sample (header without options). */
inline const char* const SAMPLE_MASK = "-ops=-%v%50%300%-";

/* vorxd's event trace of the sample, its result line excepted: every value
 * a string without a schema, typed with one. */
inline std::string sampleTrace(bool typed)
{
    return std::string("SD\n"
                       "SE " SAMPLE_NS " MultipleXSDsTest\n"
                       "SE " SAMPLE_NS " VORXEncoder\n"
                       "AT  testByte=\"55\"\n"
                       "AT  version=\"0.2\"\n"
                       "CH This is an example of serializing EXI streams using VORX low level API\n"
                       "EE\n"
                       "SE " SAMPLE_NS " description\n"
                       "CH This is a test of processing XML schemes with multiple XSD files\n"
                       "EE\n"
                       "SE " SAMPLE_NESTED_NS " testSetup\n"
                       "AT  goal=\"Verify that the implementation works!\"\n"
                       "CH Simple test element with single attribute\n"
                       "EE\n"
                       "SE " SAMPLE_NS " type-test\n"
                       "AT  id=\"1001\"\n"
                       "SE " SAMPLE_NESTED_NS " bool\n"
                       "CH true\n"
                       "EE\n"
                       "EE\n"
                       "SE " SAMPLE_NS " extendedTypeTest\n"
                       "SE  byteTest\n"
                       "CH 11\n"
                       "EE\n"
                       "SE  dateTimeTest\n") +
           (typed ? "CH 2012-07-31T13:33:55.000839\n" : "CH 2012 Jul 31 13:33\n") +
           "EE\n"
           "SE  binaryTest\n" +
           (typed ? "CH [binary: 10 bytes]\n" : "CH i3sd7fatzxad\n") +
           "EE\n"
           "SE  enumTest\n"
           "CH hej\n"
           "EE\n"
           "EE\n"
           "EE\n"
           "ED\n";
}

/* vorxd's XML form of the sample: no text of its own between the tags, so
 * that every text is the decoded one; each namespace declared where it is
 * in scope. */
inline std::string sampleXml(bool typed)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<p0:MultipleXSDsTest xmlns:p0=\"" SAMPLE_NS "\">"
                       "<p0:VORXEncoder testByte=\"55\" version=\"0.2\">"
                       "This is an example of serializing EXI streams using VORX low level API</p0:VORXEncoder>"
                       "<p0:description>This is a test of processing XML schemes with multiple XSD files"
                       "</p0:description>"
                       "<p1:testSetup xmlns:p1=\"" SAMPLE_NESTED_NS "\" goal=\"Verify that the implementation works!\">"
                       "Simple test element with single attribute</p1:testSetup>"
                       "<p0:type-test id=\"1001\"><p1:bool xmlns:p1=\"" SAMPLE_NESTED_NS "\">true</p1:bool>"
                       "</p0:type-test>"
                       "<p0:extendedTypeTest><byteTest>11</byteTest><dateTimeTest>") +
           (typed ? "2012-07-31T13:33:55.000839" : "2012 Jul 31 13:33") + "</dateTimeTest><binaryTest>" +
           (typed ? "Am0vpSDyYZzuDw==" : "i3sd7fatzxad") +
           "</binaryTest><enumTest>hej</enumTest></p0:extendedTypeTest></p0:MultipleXSDsTest>\n";
}

/* The example schemas as the build encoded them, for -schema=. */
inline std::string exampleSchemaList()
{
    return std::string(VORX_EXAMPLE_SCHEMA_DIR) + "/sample.xsd.exi," + VORX_EXAMPLE_SCHEMA_DIR +
           "/sample-nested.xsd.exi";
}

/* The example schemas' grammars, from their XML text with the options out of
 * band (so without the header's options document). VORX_OK, or the
 * generator's code; the record is left empty on failure. */
inline errorCode generateExampleSchema(VORXSchema* schema)
{
    std::vector<std::vector<unsigned char>> docs;
    for (const char* name : {"sample.xsd", "sample-nested.xsd"}) {
        docs.push_back(encodeSchemaFixture(readWholeFile(std::string(VORX_EXAMPLE_XSD_DIR) + "/" + name)));
        if (docs.back().empty())
            return VORX_INVALID_EXI_INPUT;
    }
    std::vector<BinaryBuffer> buffers;
    for (auto& d : docs)
        buffers.push_back(BinaryBuffer{reinterpret_cast<char*>(d.data()), d.size(), d.size(), {nullptr, nullptr}});
    EXIOptions opts = schemaDocumentOptions();
    return generateSchemaInformedGrammars(buffers.data(), static_cast<unsigned int>(buffers.size()),
                                          SCHEMA_FORMAT_XSD_EXI, &opts, schema, nullptr);
}

/* Skips while grammar generation is not built; any other failure of it
 * fails the test. */
#define SKIP_UNLESS_SCHEMA_GENERATED()                                                               \
    do {                                                                                             \
        VORXSchema probe_;                                                                           \
        const errorCode probeErr_ = generateExampleSchema(&probe_);                                  \
        if (probeErr_ == VORX_NOT_IMPLEMENTED_YET)                                                   \
            GTEST_SKIP() << "grammars are not generated from schema documents yet";                  \
        ASSERT_EQ(probeErr_, VORX_OK) << "the example schemas do not generate";                      \
        destroySchema(&probe_);                                                                      \
    } while (0)

#endif
