/* Grammar generation from a small schema with each of its heap requests
 * refused in turn: every refusal fails the generation cleanly (the memory
 * code, or the name tables' own code where a hash table cannot be made),
 * leaks nothing, and leaves the record safe to destroy. The schema's
 * references reach types that are built later from the work list, one of
 * them empty and one using the type being built. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocationFailures.h"
#include "grammarGenerator.h"
#include "parserHarness.h"
#include "xmlFixture.h"

namespace {

const char* const SCHEMA = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t"
    targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:element name="order" type="t:Order"/>
  <xs:element name="note" type="xs:string" nillable="true"/>
  <xs:complexType name="Order">
    <xs:sequence>
      <xs:element name="item" maxOccurs="unbounded">
        <xs:complexType>
          <xs:sequence>
            <xs:element name="name" type="xs:string"/>
            <xs:element name="qty" type="t:Qty" minOccurs="0"/>
          </xs:sequence>
          <xs:attribute name="id" type="xs:int" use="required"/>
        </xs:complexType>
      </xs:element>
      <xs:element ref="t:note" minOccurs="0"/>
      <xs:element ref="t:extra" minOccurs="0"/>
      <xs:element name="none" type="t:Empty" minOccurs="0"/>
      <xs:any namespace="##other" processContents="lax" minOccurs="0"/>
    </xs:sequence>
    <xs:attribute name="kind" type="t:Kind"/>
    <xs:anyAttribute namespace="urn:x"/>
  </xs:complexType>
  <xs:element name="extra">
    <xs:complexType><xs:sequence><xs:element name="inner" type="t:Order" minOccurs="0"/></xs:sequence></xs:complexType>
  </xs:element>
  <xs:complexType name="Empty"/>
  <xs:simpleType name="Qty">
    <xs:restriction base="xs:integer"><xs:minInclusive value="1"/><xs:maxInclusive value="99"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="Kind">
    <xs:restriction base="xs:string"><xs:enumeration value="a"/><xs:enumeration value="b"/></xs:restriction>
  </xs:simpleType>
</xs:schema>
)";

TEST(GenerationAllocationFailure, EveryRefusedRequestFailsCleanly)
{
    std::vector<unsigned char> document = encodeSchemaFixture(SCHEMA);
    ASSERT_FALSE(document.empty());
    std::vector<char> bytes(document.begin(), document.end());
    EXIOptions opts = schemaDocumentOptions();
    // Each call wraps the same bytes in a new BinaryBuffer, so no run starts from a buffer an
    // earlier run has used. The document is encoded before the refusals start, which keeps the
    // encoder's requests out of them.
    auto generate = [&](VORXSchema* schema) {
        BinaryBuffer buffer = {bytes.data(), bytes.size(), bytes.size(), {nullptr, nullptr}};
        return generateSchemaInformedGrammars(&buffer, 1, SCHEMA_FORMAT_XSD_EXI, &opts, schema, nullptr);
    };
    // A run with nothing refused gives the grammar count to compare with. The count is copied out
    // before destroySchema releases the record.
    VORXSchema reference;
    ASSERT_EQ(generate(&reference), VORX_OK);
    const Index grammars = reference.grammarTable.count;
    destroySchema(&reference);

    // One record serves all the runs, so each run destroys it, after success and failure alike,
    // before the next generates into it.
    VORXSchema schema;
    const unsigned long requests = refuseEachRequest(
        [&] {
            QuietStdout quiet; /* the error trail */
            const errorCode err = generate(&schema);
            // A run that reports VORX_OK must have the full number of grammars: a refusal that was
            // swallowed and cost a grammar shows up here.
            if (err == VORX_OK) {
                EXPECT_EQ(schema.grammarTable.count, grammars);
            }
            destroySchema(&schema);
            return err;
        },
        [&](unsigned long nth, errorCode result) {
            SCOPED_TRACE(testing::Message() << "request " << nth << " refused");
            if (result != VORX_OK && result != VORX_HASH_TABLE_ERROR) {
                EXPECT_EQ(result, VORX_MEMORY_ALLOCATION_ERROR);
            }
        });
    // Keeps the test from passing on next to nothing: if the refusing stopped after 3 requests,
    // the checks above could all hold.
    EXPECT_GT(requests, 50u);
}

} // namespace
