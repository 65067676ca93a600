#include <gtest/gtest.h>

#include <cstdio>

#include "decodeTestEXI.h"
#include "encodeTestEXI.h"
#include "programRunner.h"
#include "sampleDocument.h"

namespace {

size_t writeToFile(void* buf, size_t size, void* stream)
{
    return fwrite(buf, 1, size, static_cast<FILE*>(stream));
}

size_t readFromFile(void* buf, size_t size, void* stream)
{
    return fread(buf, 1, size, static_cast<FILE*>(stream));
}

size_t refuseBytes(void*, size_t, void*)
{
    return 0;
}

/* The sample with its options out of band, written to a file. */
errorCode writeSample(VORXSchema* schema, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return VORX_UNEXPECTED_ERROR;
    const errorCode err = encodeWithHeader(schema, f, writeToFile, FALSE);
    return fclose(f) == 0 ? err : VORX_UNEXPECTED_ERROR;
}

/* The sample decoded in this process with the given schema, as the chosen
 * form prints it. */
std::string decodeSample(VORXSchema* schema, const std::string& path, unsigned char form)
{
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.enumOpt = ENUM_OPT_STRICT;
    opts.valueMaxLength = 300;
    opts.valuePartitionCapacity = 50;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "";
    testing::internal::CaptureStdout();
    const errorCode err = decode(schema, form, f, TRUE, &opts, readFromFile);
    const std::string out = testing::internal::GetCapturedStdout();
    fclose(f);
    EXPECT_EQ(err, VORX_OK);
    return out;
}

/* Without a schema every value is a string; vorxd, given the options out of
 * band, prints the events of the sample in order. */
TEST(SampleWriter, SchemaLessEventsComeBack)
{
    ScratchDir dir;
    const std::string file = dir.file("sample.exi");
    ASSERT_EQ(writeSample(nullptr, file), VORX_OK);
    const std::string bytes = readWholeFile(file);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 5), "$EXI\x80") << "cookie, then a header without options";

    const ProgramRun trace = runProgram({VORXD_PATH, SAMPLE_MASK, file});
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(trace.out, sampleTrace(false) + "\nSuccessful parsing of the EXI stream: " + file + "\n");

    const ProgramRun xml = runProgram({VORXD_PATH, "-xml", SAMPLE_MASK, file});
    EXPECT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(xml.out, sampleXml(false));
    std::vector<TraceEvent> events;
    std::string why;
    EXPECT_TRUE(xmlToTrace(xml.out, events, &why)) << why;
}

/* vorxe's own stream states its options in the header. */
TEST(SampleWriter, OptionsInTheHeader)
{
    ScratchDir dir;
    const std::string file = dir.file("sample.exi");
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(encode(nullptr, f, writeToFile), VORX_OK);
    fclose(f);
    const ProgramRun trace = runProgram({VORXD_PATH, file});
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(trace.out, sampleTrace(false) + "\nSuccessful parsing of the EXI stream: " + file + "\n");
}

/* With the example schemas the values are typed: integers, a boolean, the
 * date-time and the ten bytes come back as such. */
TEST(SampleWriter, SchemaInformedValuesComeBackTyped)
{
    SKIP_UNLESS_SCHEMA_GENERATED();
    ScratchDir dir;
    const std::string file = dir.file("sample.exi");
    VORXSchema schema;
    ASSERT_EQ(generateExampleSchema(&schema), VORX_OK);
    EXPECT_EQ(writeSample(&schema, file), VORX_OK);
    EXPECT_EQ(decodeSample(&schema, file, OUT_EXI), sampleTrace(true));
    EXPECT_EQ(decodeSample(&schema, file, OUT_XML), sampleXml(true));
    destroySchema(&schema);
}

/* A write callback that takes nothing fails the operation that flushed; the
 * stream is closed all the same (the sanitizers see no leak). */
TEST(SampleWriter, RefusedBytesFailTheEncoding)
{
    for (boolean inHeader : {FALSE, TRUE}) {
        SCOPED_TRACE(inHeader ? "options in the header" : "options out of band");
        testing::internal::CaptureStderr();
        const errorCode err = encodeWithHeader(nullptr, nullptr, refuseBytes, inHeader);
        const std::string trail = testing::internal::GetCapturedStderr();
        EXPECT_NE(err, VORX_OK);
        EXPECT_NE(trail.find("at examples/simpleEncoding/encodeTestEXI.cpp, line "), std::string::npos) << trail;
    }
}

} // namespace
