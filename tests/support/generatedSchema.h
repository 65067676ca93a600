#ifndef VORX_TEST_GENERATEDSCHEMA_H
#define VORX_TEST_GENERATEDSCHEMA_H

/* A schema record generated for a test, released when it goes. */

#include <string>
#include <vector>

#include "grammarGenerator.h"
#include "parserHarness.h"
#include "xmlFixture.h"

class GeneratedSchema
{
public:
    GeneratedSchema() = default;
    GeneratedSchema(const GeneratedSchema&) = delete;
    GeneratedSchema& operator=(const GeneratedSchema&) = delete;
    ~GeneratedSchema() { destroySchema(&schema_); }

    /* Schema documents as EXI streams (options out of band: Preserve.
     * prefixes), the main document first. */
    errorCode generate(const std::vector<std::vector<unsigned char>>& documents)
    {
        destroySchema(&schema_);
        std::vector<BinaryBuffer> buffers;
        for (const std::vector<unsigned char>& d : documents) {
            BinaryBuffer b{};
            b.buf = reinterpret_cast<char*>(const_cast<unsigned char*>(d.data()));
            b.bufLen = d.size();
            b.bufContent = d.size();
            buffers.push_back(b);
        }
        EXIOptions opts = schemaDocumentOptions();
        QuietStdout quiet;
        return generateSchemaInformedGrammars(buffers.data(), (unsigned int)buffers.size(), SCHEMA_FORMAT_XSD_EXI,
                                              &opts, &schema_, nullptr);
    }

    /* XML Schema documents as text. */
    errorCode generateFromXsd(const std::vector<std::string>& xsds)
    {
        std::vector<std::vector<unsigned char>> documents;
        for (const std::string& x : xsds)
            documents.push_back(encodeSchemaFixture(x));
        return generate(documents);
    }

    VORXSchema* get() { return &schema_; }

private:
    VORXSchema schema_{};
};

#endif
