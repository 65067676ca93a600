#ifndef VORX_TEST_SCHEMAREADING_H
#define VORX_TEST_SCHEMAREADING_H

/* Schema documents read and resolved into tree tables, for the tests of
 * grammar generation: the documents are kept as XML text and encoded by the
 * fixture encoder (Preserve.prefixes, options out of band). */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documentWriter.h"
#include "hashtable.h"
#include "parserHarness.h"
#include "schemaDocuments.h"
#include "xmlFixture.h"

inline std::string asText(const String& s)
{
    return s.str ? std::string(s.str, s.length) : std::string();
}

/* A file of the shared data (below VORX_SHARED_DIR); empty when absent. */
inline std::vector<unsigned char> sharedStream(const std::string& relative)
{
    std::string bytes;
    if (!readFileBytes(std::string(VORX_SHARED_DIR) + "/" + relative, bytes))
        return {};
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

/* A buffer over bytes that the test keeps alive. */
inline BinaryBuffer bufferOver(std::vector<unsigned char>& bytes)
{
    return BinaryBuffer{reinterpret_cast<char*>(bytes.data()), bytes.size(), bytes.size(), {nullptr, nullptr}};
}

inline std::vector<std::string> uriNames(const VORXSchema& schema)
{
    std::vector<std::string> out;
    for (SmallIndex u = 0; u < schema.uriTable.count; u++)
        out.push_back(asText(schema.uriTable.uri[u].uriStr));
    return out;
}

inline SmallIndex findUri(const VORXSchema& schema, const std::string& uri)
{
    for (SmallIndex u = 0; u < schema.uriTable.count; u++)
        if (asText(schema.uriTable.uri[u].uriStr) == uri)
            return u;
    return URI_MAX;
}

/* The local names of a URI from position `from` on. */
inline std::vector<std::string> localNamesOf(const VORXSchema& schema, const std::string& uri, Index from = 0)
{
    std::vector<std::string> out;
    const SmallIndex u = findUri(schema, uri);
    if (u == URI_MAX)
        return out;
    const LnTable& t = schema.uriTable.uri[u].lnTable;
    for (Index l = from; l < t.count; l++)
        out.push_back(asText(t.ln[l].lnStr));
    return out;
}

/* A global definition by name, through the name table of its kind. */
inline TreeTableEntry* globalOf(const TreeTable& t, hashtable* TreeTable::*tbl, const std::string& name)
{
    const Index g = hashtable_search(t.*tbl, String{const_cast<CharType*>(name.data()), name.size()});
    return g == INDEX_MAX || g >= t.count ? nullptr : &t.tree[g];
}

inline std::string attr(const TreeTableEntry* e, AttrEnum a)
{
    return e ? asText(e->attributePointers[a]) : std::string("<no entry>");
}

/* One run of readSchemaDocuments over EXI streams; releases what it got. */
class SchemaReading
{
public:
    explicit SchemaReading(std::vector<std::vector<unsigned char>> streams, loadSchemaHandler loadSchema = nullptr,
                           bool outOfBand = true)
        : streams_(std::move(streams))
    {
        std::vector<BinaryBuffer> buffers;
        for (auto& s : streams_)
            buffers.push_back(bufferOver(s));
        EXIOptions opts = schemaDocumentOptions();
        QuietStdout quiet; // the error trail of an expected failure
        result = readSchemaDocuments(buffers.empty() ? nullptr : buffers.data(), (unsigned int)buffers.size(),
                                     SCHEMA_FORMAT_XSD_EXI, outOfBand ? &opts : nullptr, &schema, loadSchema, &docs);
    }
    ~SchemaReading()
    {
        if (result == VORX_OK) {
            releaseSchemaDocuments(&docs);
            destroySchema(&schema);
        }
    }
    SchemaReading(const SchemaReading&) = delete;
    SchemaReading& operator=(const SchemaReading&) = delete;

    /* The documents as XML text, each encoded first. */
    static std::vector<std::vector<unsigned char>> encoded(const std::vector<std::string>& xsds)
    {
        std::vector<std::vector<unsigned char>> out;
        for (const auto& x : xsds)
            out.push_back(encodeSchemaFixture(x));
        return out;
    }

    std::vector<std::string> uris() const { return uriNames(schema); }
    SmallIndex uriId(const std::string& uri) const { return findUri(schema, uri); }
    std::vector<std::string> localNames(const std::string& uri, Index from = 0) const
    {
        return localNamesOf(schema, uri, from);
    }

    TreeTable& table(unsigned int i) const { return *docs.treeT[i]; }

    TreeTableEntry* global(unsigned int i, hashtable* TreeTable::*tbl, const std::string& name) const
    {
        return globalOf(table(i), tbl, name);
    }

    errorCode result = VORX_OK;
    VORXSchema schema{};
    SchemaDocuments docs{};

private:
    std::vector<std::vector<unsigned char>> streams_;
};

/* An XML Schema document with the usual namespace declarations around the
 * given content. */
inline std::string xsd(const std::string& attributes, const std::string& content)
{
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' " + attributes + ">" + content + "</xs:schema>";
}

#endif
