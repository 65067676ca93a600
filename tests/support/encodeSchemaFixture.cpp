#include <gtest/gtest.h>

#include "xmlFixture.h"

/* Apart from xmlFixture.cpp, which the build's schema encoder links
 * without GoogleTest. */
std::vector<unsigned char> encodeSchemaFixture(const std::string& xsd)
{
    std::vector<unsigned char> out;
    std::string message;
    if (encodeXmlFixture(xsd, schemaDocumentOptions(), out, &message) != VORX_OK) {
        ADD_FAILURE() << "schema fixture not encoded: " << message;
        out.clear();
    }
    return out;
}
