/*
 * Tests the shared processing types and their helpers: error names and the trail printed to
 * stderr, option defaults and their consistency check, the ordering of enum definitions, and the
 * generic stack. Most checks run over tables of cases, with SCOPED_TRACE identifying the row that
 * failed. The option tests start from makeDefaultOpts, so that checkOptionValues sees every field
 * set. The stack tests cover two kinds of node, one of which belongs to an AllocList and outlives
 * its pop.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "memManagement.h"
#include "procTypes.h"

TEST(ErrorCodes, NamesMatchTheEnumerators)
{
    struct Case
    {
        errorCode code;
        const char* name;
    };
    const Case cases[] = {
        {VORX_OK, "VORX_OK"},
        {VORX_NOT_IMPLEMENTED_YET, "VORX_NOT_IMPLEMENTED_YET"},
        {VORX_UNEXPECTED_ERROR, "VORX_UNEXPECTED_ERROR"},
        {VORX_HASH_TABLE_ERROR, "VORX_HASH_TABLE_ERROR"},
        {VORX_OUT_OF_BOUND_BUFFER, "VORX_OUT_OF_BOUND_BUFFER"},
        {VORX_NULL_POINTER_REF, "VORX_NULL_POINTER_REF"},
        {VORX_MEMORY_ALLOCATION_ERROR, "VORX_MEMORY_ALLOCATION_ERROR"},
        {VORX_INVALID_EXI_HEADER, "VORX_INVALID_EXI_HEADER"},
        {VORX_INCONSISTENT_PROC_STATE, "VORX_INCONSISTENT_PROC_STATE"},
        {VORX_INVALID_EXI_INPUT, "VORX_INVALID_EXI_INPUT"},
        {VORX_BUFFER_END_REACHED, "VORX_BUFFER_END_REACHED"},
        {VORX_PARSING_COMPLETE, "VORX_PARSING_COMPLETE"},
        {VORX_INVALID_VORX_CONFIGURATION, "VORX_INVALID_VORX_CONFIGURATION"},
        {VORX_NO_PREFIXES_PRESERVED_XML_SCHEMA, "VORX_NO_PREFIXES_PRESERVED_XML_SCHEMA"},
        {VORX_INVALID_STRING_OPERATION, "VORX_INVALID_STRING_OPERATION"},
        {VORX_HEADER_OPTIONS_MISMATCH, "VORX_HEADER_OPTIONS_MISMATCH"},
        {VORX_HANDLER_STOP, "VORX_HANDLER_STOP"},
    };
    // A code added to the enumeration without a row here stops the build. The 17 rows run from 0
    // to VORX_HANDLER_STOP, which is 16.
    static_assert(sizeof(cases) / sizeof(cases[0]) == VORX_ERROR_CODE_COUNT, "every code");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(errorCodeStrings[c.code], c.name);
        EXPECT_STREQ(errorCodeName(c.code), c.name);
    }
    // 17 is the first value past the end. Only the function is asked about such values, since
    // indexing the array with them would read outside it.
    EXPECT_STREQ(errorCodeName(static_cast<errorCode>(17)), "UNKNOWN");
    EXPECT_STREQ(errorCodeName(static_cast<errorCode>(99)), "UNKNOWN");
    EXPECT_STREQ(errorCodeName(static_cast<errorCode>(-1)), "UNKNOWN");
}

// The line begins with a newline and ends without one, and a code that has no name still shows its
// number, as in UNKNOWN:99.
TEST(ErrorTrail, LineFormat)
{
    struct Case
    {
        // Kept as an int so that the table can hold values that are not enumerators.
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {16, "\n>Error VORX_HANDLER_STOP:16 at src/x.cpp, line 42"},
        {99, "\n>Error UNKNOWN:99 at src/x.cpp, line 42"},
        {-1, "\n>Error UNKNOWN:-1 at src/x.cpp, line 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each capture has to begin before the print and is ended by GetCapturedStderr, so every
        // case sees only its own output.
        testing::internal::CaptureStderr();
        printErrorTrail(static_cast<errorCode>(c.code), "src/x.cpp", 42);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

namespace {

errorCode returnCode(int code)
{
    return static_cast<errorCode>(code);
}

// With 99, TRY_CATCH runs the cleanup and returns, so TRY is reached only with 0, where both
// macros must let control through to the last return.
errorCode tryOnce(int code, int* cleanups)
{
    TRY_CATCH(returnCode(code), (*cleanups)++);
    TRY(returnCode(code));
    return VORX_OK;
}

} // namespace

TEST(ErrorTrail, TryPrintsAndReturnsOnlyOnFailure)
{
    int cleanups = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tryOnce(0, &cleanups), VORX_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cleanups, 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(tryOnce(99, &cleanups), static_cast<errorCode>(99));
    const std::string out = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the line holds a path and line number that change with this file.
    EXPECT_EQ(out.rfind("\n>Error UNKNOWN:99 at ", 0), 0u) << out;
    // Starting at index 1 skips the leading match, so a second trail line would be found.
    EXPECT_EQ(out.find("\n>Error", 1), std::string::npos) << "one line: " << out;
    EXPECT_EQ(cleanups, 1);
}

TEST(Options, DefaultsWriteEveryField)
{
    EXIOptions opts;
    // The filler makes a field that makeDefaultOpts forgets to write show up as garbage instead of
    // passing as zero.
    memset(&opts, 0xAB, sizeof(opts));
    makeDefaultOpts(&opts);
    EXPECT_EQ(opts.enumOpt, 0);
    EXPECT_EQ(opts.preserve, 0);
    EXPECT_EQ(opts.schemaIDMode, SCHEMA_ID_ABSENT);
    EXPECT_EQ(opts.schemaID.str, nullptr);
    EXPECT_EQ(opts.schemaID.length, 0u);
    EXPECT_EQ(opts.drMap, nullptr);
    EXPECT_EQ(opts.blockSize, 1000000u);
    EXPECT_EQ(opts.valueMaxLength, INDEX_MAX);
    EXPECT_EQ(opts.valuePartitionCapacity, INDEX_MAX);
    EXPECT_EQ(opts.user_defined_data, nullptr);
    EXPECT_EQ(checkOptionValues(&opts), VORX_OK);
}

// The rows fix three rules. Compression excludes both alignment bits. Strict excludes
// selfContained and preserving prefixes, dtd, comments or pis, but allows lexicalValues.
// SelfContained excludes compression, and pre-compression when that bit stands alone: with both
// alignment bits set the options pass. Bits without a meaning are ignored: 0x1F covers the five
// preserve flags, and 0xE0 the three bits left over.
TEST(Options, ConsistencyRules)
{
    constexpr unsigned char C = ENUM_OPT_COMPRESSION, S = ENUM_OPT_STRICT, F = ENUM_OPT_FRAGMENT,
                            SC = ENUM_OPT_SELF_CONTAINED, BA = ENUM_OPT_BYTE_ALIGNMENT,
                            PC = ENUM_OPT_PRE_COMPRESSION, BOTH = ENUM_OPT_ALIGNMENT;
    struct Case
    {
        const char* name;
        unsigned char enumOpt, preserve;
        errorCode expected;
    };
    const Case cases[] = {
        {"compression alone", C, 0, VORX_OK},
        {"byte-alignment alone", BA, 0, VORX_OK},
        {"pre-compression alone", PC, 0, VORX_OK},
        {"compression + byte-alignment", C | BA, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"compression + pre-compression", C | PC, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"compression + both alignment bits", C | BOTH, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"strict alone", S, 0, VORX_OK},
        {"strict + lexicalValues", S, PRESERVE_LEXVALUES, VORX_OK},
        {"strict + fragment + compression", S | F | C, 0, VORX_OK},
        {"strict + prefixes", S, PRESERVE_PREFIXES, VORX_HEADER_OPTIONS_MISMATCH},
        {"strict + dtd", S, PRESERVE_DTD, VORX_HEADER_OPTIONS_MISMATCH},
        {"strict + comments", S, PRESERVE_COMMENTS, VORX_HEADER_OPTIONS_MISMATCH},
        {"strict + pis", S, PRESERVE_PIS, VORX_HEADER_OPTIONS_MISMATCH},
        {"strict + selfContained", S | SC, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"preserve all without strict", 0, 0x1F, VORX_OK},
        {"strict + unused preserve bits", S, 0xE0, VORX_OK},
        {"selfContained alone", SC, 0, VORX_OK},
        {"selfContained + byte-alignment", SC | BA, 0, VORX_OK},
        {"selfContained + pre-compression", SC | PC, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"selfContained + both alignment bits", SC | BOTH, 0, VORX_OK},
        {"selfContained + both alignment bits + compression", SC | BOTH | C, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"selfContained + compression", SC | C, 0, VORX_HEADER_OPTIONS_MISMATCH},
        {"unused enumOpt bits 4 and 5", 0x30, 0, VORX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXIOptions opts;
        // Set afresh for each case, so nothing carries over from the row before.
        makeDefaultOpts(&opts);
        opts.enumOpt = c.enumOpt;
        opts.preserve = c.preserve;
        EXPECT_EQ(checkOptionValues(&opts), c.expected);

        /* Nothing beyond the two flag bytes takes part. */
        DatatypeRepresentationMap map{};
        char id[] = "urn:x";
        opts.drMap = &map;
        opts.schemaIDMode = SCHEMA_ID_SET;
        // The length 5 counts the characters of urn:x without the terminating zero.
        opts.schemaID = String{id, 5};
        opts.blockSize = 0;
        opts.valueMaxLength = 0;
        opts.valuePartitionCapacity = 0;
        // Copied after the edits above, so the byte comparison shows only what the check itself
        // changes.
        const EXIOptions before = opts;
        EXPECT_EQ(checkOptionValues(&opts), c.expected);
        EXPECT_EQ(memcmp(&before, &opts, sizeof(opts)), 0) << "the check changes nothing";
    }
}

// In the first row the value pointers and counts (3 and 9) differ, yet the result is 0 because the
// ids are both 5. The INDEX_MAX rows guard the sign for ids so far apart that their difference may
// not fit in an int.
TEST(EnumDefs, OrderedByTypeIdAlone)
{
    int v1 = 0, v2 = 0;
    struct Case
    {
        EnumDefinition a, b;
        int expected;
    };
    const Case cases[] = {
        {{5, &v1, 3}, {5, &v2, 9}, 0},
        {{4, nullptr, 0}, {5, nullptr, 0}, -1},
        {{6, nullptr, 0}, {5, nullptr, 0}, 1},
        {{INDEX_MAX, nullptr, 0}, {0, nullptr, 0}, 1},
        {{0, nullptr, 0}, {INDEX_MAX, nullptr, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.typeId);
        EXPECT_EQ(compareEnumDefs(&c.a, &c.b), c.expected);
    }

    // The counts mark the original positions. Sorting by id gives 3, 46, 50, INDEX_MAX, so the
    // entry with id 50 moves from the last place to the third.
    EnumDefinition defs[] = {{46, nullptr, 1}, {3, nullptr, 2}, {INDEX_MAX, nullptr, 3}, {50, nullptr, 4}};
    qsort(defs, 4, sizeof(EnumDefinition), compareEnumDefs);
    // The key's count is 0 while the entry found has 4, which shows that the search matches on the
    // id alone. bsearch needs the array sorted by the same comparison, hence the qsort first.
    const EnumDefinition key{50, nullptr, 0};
    const void* found = bsearch(&key, defs, 4, sizeof(EnumDefinition), compareEnumDefs);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<const EnumDefinition*>(found)->count, 4u);
    EXPECT_EQ(defs[0].typeId, 3u);
    EXPECT_EQ(defs[3].typeId, INDEX_MAX);
}

TEST(Stack, LastInFirstOut)
{
    int a = 1, b = 2;
    GenericStack* stack = nullptr;
    // Starts out non-null, so a pop that left it untouched on an empty stack would be noticed.
    void* item = &a;

    popFromStack(&stack, &item);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(stack, nullptr);

    ASSERT_EQ(pushOnStack(&stack, &a), VORX_OK);
    ASSERT_EQ(pushOnStack(&stack, &b), VORX_OK);
    popFromStack(&stack, &item);
    EXPECT_EQ(item, &b);
    popFromStack(&stack, &item);
    EXPECT_EQ(item, &a);
    // Popping the last node sets the caller's stack pointer back to null, which is also the state
    // of a stack not yet used.
    EXPECT_EQ(stack, nullptr);
    popFromStack(&stack, &item);
    EXPECT_EQ(item, nullptr);
}

// Here the nodes come from the allocation list, so popping only unlinks them. The list must
// outlive every use of the stack.
TEST(Stack, PersistentNodesStayWithTheirList)
{
    int a = 1, b = 2;
    AllocList list;
    ASSERT_EQ(initAllocList(&list), VORX_OK);
    GenericStack* stack = nullptr;
    void* item = &a;

    ASSERT_EQ(pushOnStackPersistent(&stack, &a, &list), VORX_OK);
    ASSERT_EQ(pushOnStackPersistent(&stack, &b, &list), VORX_OK);
    // Each push takes one slot, for its node; the items a and b are locals and are not recorded.
    EXPECT_EQ(list.currAllocSlot, 2u);
    popFromStackPersistent(&stack, &item);
    EXPECT_EQ(item, &b);
    popFromStackPersistent(&stack, &item);
    EXPECT_EQ(item, &a);
    popFromStackPersistent(&stack, &item);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(stack, nullptr);
    /* The nodes were not freed by the pops; the list frees them now. */
    freeAllocList(&list);
}
