/*
 * Proves that initContentHandler nulls all callbacks of a ContentHandler; the size assertion ties
 * the struct to the twenty listed slots, so an added callback stops the build here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "contentHandler.h"

static_assert(sizeof(ContentHandler) == 20 * sizeof(void (*)()), "twenty callback slots");

TEST(ContentHandler, InitClearsEverySlot)
{
    ContentHandler h;
    // Sets all bits first, so a slot that the initialiser skipped shows up as non-null instead of
    // passing by chance.
    memset(&h, 0xFF, sizeof(h));
    initContentHandler(&h);

    const void* slots[] = {
        (void*)h.startDocument, (void*)h.endDocument, (void*)h.startElement, (void*)h.endElement,
        (void*)h.attribute, (void*)h.intData, (void*)h.booleanData, (void*)h.stringData,
        (void*)h.floatData, (void*)h.binaryData, (void*)h.dateTimeData, (void*)h.decimalData,
        (void*)h.listData, (void*)h.qnameData, (void*)h.processingInstruction,
        (void*)h.namespaceDeclaration, (void*)h.warning, (void*)h.error, (void*)h.fatalError,
        (void*)h.selfContained,
    };
    static_assert(sizeof(slots) / sizeof(slots[0]) == 20, "every slot listed");
    for (size_t i = 0; i < 20; i++)
        EXPECT_EQ(slots[i], nullptr) << "slot " << i + 1;
}
