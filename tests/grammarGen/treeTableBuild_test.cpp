/*
 * Encodes small XML Schema texts as EXI, reads them with generateTreeTable and checks what comes
 * out: the tree of entries, the name tables by kind, the URI and local-name tables, the namespace
 * declarations in scope and the error code. ReadOne carries a document through set-up, reading and
 * release, and the tests then walk its treeT and schema, which hold a full reading only when
 * result is VORX_OK. Two tests go other ways: one calls getNsList directly on a hand-made table,
 * and one generates whole grammars and compares them as text, so that a value misread in the tree
 * shows in its effect.
 */
#include "treeTableSchema.h"

#include <gtest/gtest.h>

#include "dynamicArray.h"
#include "generatedSchema.h"
#include "grammarListing.h"
#include "initSchemaInstance.h"
#include "schemaReading.h"
#include "stringTables.h"
#include "traceReplayer.h"

namespace {

/* One document read by generateTreeTable into a fresh schema record. */
struct ReadOne
{
    // Both records start zero-filled, because the destructor releases them whatever the
    // constructor got done.
    VORXSchema schema{};
    TreeTable treeT{};
    errorCode result = VORX_OK;

    // Without opts the document is read with schemaDocumentOptions(). With outOfBand false no
    // options are passed at all, opts included, so the reader has only what the EXI header
    // carries.
    explicit ReadOne(std::vector<unsigned char> bytes, SchemaFormat format = SCHEMA_FORMAT_XSD_EXI,
                     const EXIOptions* opts = nullptr, bool outOfBand = true)
    {
        // A constructor cannot hold ASSERT_ macros, which return from a void function, so a failed
        // set-up is recorded here and the read still goes ahead.
        EXPECT_EQ(initSchema(&schema, INIT_SCHEMA_SCHEMA_ENABLED), VORX_OK);
        EXPECT_EQ(initTreeTable(&treeT), VORX_OK);
        // The options are copied because the reader takes a pointer to a non-const record. This
        // copy and bytes both end with the constructor, while the tests look at the tables
        // afterwards, so nothing they read there may point into either.
        EXIOptions o = opts ? *opts : schemaDocumentOptions();
        QuietStdout quiet;
        // The code is kept and not checked here, because many tests expect a refusal. A test that
        // goes on to the tables has to assert VORX_OK first.
        result = generateTreeTable(bufferOver(bytes), format, outOfBand ? &o : nullptr, &treeT, &schema);
    }
    // Takes schema text instead of coded bytes: the fixture encodes it, and the format and options
    // stay at their defaults, which have to fit that encoding.
    explicit ReadOne(const std::string& xsdText) : ReadOne(encodeSchemaFixture(xsdText)) {}
    ~ReadOne()
    {
        // Runs after refused documents too, so both release functions have to cope with tables
        // that were filled only in part.
        destroyTreeTable(&treeT);
        destroySchema(&schema);
    }
    // A copy would release the same tables a second time, and the entries' child.treeT would still
    // point to the table of the first object.
    ReadOne(const ReadOne&) = delete;
    ReadOne& operator=(const ReadOne&) = delete;

    // The names come in table order, starting at index from. A caller passes a count there to skip
    // names that were in the table before the document was read.
    std::vector<std::string> names(const std::string& uri, Index from = 0) const
    {
        return localNamesOf(schema, uri, from);
    }
    // The member pointer chooses the name table to search, such as &TreeTable::elemTbl. The result
    // is the entry in the tree itself, or nullptr when that table lacks the name.
    TreeTableEntry* global(hashtable* TreeTable::*tbl, const std::string& name) const
    {
        return globalOf(treeT, tbl, name);
    }
};

using Names = std::vector<std::string>;

/* The names of URI 3 after its 46 built-in type names. */
constexpr Index XSD_BUILT_IN = SIMPLE_TYPE_COUNT;

// One document with a global of every kind the table stores. The top-level annotation and the
// element ghost inside an annotation must both vanish: if the annotation took an entry, the count
// would be 9 instead of 8 and every index below would shift by one.
TEST(TreeTableBuild, GlobalsNestingAndNameTables)
{
    ReadOne r(xsd("targetNamespace='urn:t' xmlns:t='urn:t'",
                  "<xs:annotation><xs:documentation xmlns:h='urn:h'>text <h:b>bold</h:b></xs:documentation>"
                  "</xs:annotation>"
                  "<xs:element name='root'>"
                  "  <xs:annotation><xs:appinfo><xs:element name='ghost'/></xs:appinfo></xs:annotation>"
                  "  <xs:complexType>"
                  "    <xs:sequence minOccurs='0' maxOccurs='unbounded'>"
                  "      <xs:element name='a' type='xs:string'/>"
                  "      <xs:annotation><xs:documentation>between</xs:documentation></xs:annotation>"
                  "      <xs:element ref='t:b'/>"
                  "    </xs:sequence>"
                  "    <xs:attribute name='at' type='xs:int' use='required'/>"
                  "  </xs:complexType>"
                  "</xs:element>"
                  "<xs:element name='b'/>"
                  "<xs:complexType name='ct' mixed='true'/>"
                  "<xs:simpleType name='st'><xs:restriction base='xs:string'><xs:enumeration value='x'/>"
                  "</xs:restriction></xs:simpleType>"
                  "<xs:attribute name='ga'/>"
                  "<xs:group name='g'><xs:choice/></xs:group>"
                  "<xs:attributeGroup name='ag'/>"
                  "<xs:notation name='n' public='p'/>"));
    ASSERT_EQ(r.result, VORX_OK);
    const TreeTable& t = r.treeT;
    // Listed in document order, so the position here is also the index in t.tree that the later
    // checks use: 2 is ct, 3 is st, 7 is the notation.
    const ElemEnum kinds[] = {ELEMENT_ELEMENT,   ELEMENT_ELEMENT, ELEMENT_COMPLEX_TYPE,    ELEMENT_SIMPLE_TYPE,
                              ELEMENT_ATTRIBUTE, ELEMENT_GROUP,   ELEMENT_ATTRIBUTE_GROUP, ELEMENT_NOTATION};
    ASSERT_EQ(t.count, 8u);
    for (Index g = 0; g < t.count; g++) {
        SCOPED_TRACE(g);
        EXPECT_EQ(t.tree[g].element, kinds[g]);
        EXPECT_EQ(t.tree[g].next, nullptr); // globals are not chained
        // This holds even for st, which restricts xs:string: reading a document leaves the
        // supertype of a global unlinked.
        EXPECT_EQ(t.tree[g].supertype.entry, nullptr);
        EXPECT_EQ(t.tree[g].loopDetection, 0u);
    }

    // root > complexType > (sequence > (a, ref b), attribute at); annotations leave no trace
    const TreeTableEntry* root = &t.tree[0];
    // child.entry leads to the first child only; the further children follow through next, in
    // document order.
    const TreeTableEntry* ct = root->child.entry;
    ASSERT_NE(ct, nullptr);
    // A child reference names the table along with the entry, and for a child read from the same
    // document that is the table being filled.
    EXPECT_EQ(root->child.treeT, &r.treeT);
    EXPECT_EQ(ct->element, ELEMENT_COMPLEX_TYPE);
    EXPECT_EQ(ct->next, nullptr);
    const TreeTableEntry* seq = ct->child.entry;
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->element, ELEMENT_SEQUENCE);
    EXPECT_EQ(attr(seq, ATTRIBUTE_MIN_OCCURS), "0");
    EXPECT_EQ(attr(seq, ATTRIBUTE_MAX_OCCURS), "unbounded");
    const TreeTableEntry* a = seq->child.entry;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(attr(a, ATTRIBUTE_NAME), "a");
    // Attribute values stay as written, prefix included. The same goes for t:b below, so turning a
    // prefix into a namespace is left to whoever uses the entry.
    EXPECT_EQ(attr(a, ATTRIBUTE_TYPE), "xs:string");
    ASSERT_NE(a->next, nullptr);
    EXPECT_EQ(attr(a->next, ATTRIBUTE_REF), "t:b");
    EXPECT_EQ(a->next->next, nullptr);
    // The attribute declaration is a sibling of the sequence, since both are children of the
    // complex type.
    ASSERT_NE(seq->next, nullptr);
    EXPECT_EQ(seq->next->element, ELEMENT_ATTRIBUTE);
    EXPECT_EQ(attr(seq->next, ATTRIBUTE_USE), "required");
    EXPECT_EQ(seq->next->next, nullptr);
    EXPECT_EQ(attr(&t.tree[2], ATTRIBUTE_MIXED), "true");
    const TreeTableEntry* restriction = t.tree[3].child.entry;
    ASSERT_NE(restriction, nullptr);
    EXPECT_EQ(attr(restriction, ATTRIBUTE_BASE), "xs:string");
    ASSERT_NE(restriction->child.entry, nullptr);
    EXPECT_EQ(attr(restriction->child.entry, ATTRIBUTE_VALUE), "x");

    // name tables by kind; a notation is in none
    struct Lookup
    {
        hashtable* TreeTable::*tbl;
        const char* name;
        Index index;
    };
    // Complex and simple types share typeTbl, so they share one space of names, whereas an element
    // may bear the name of a type. The last column is the index in t.tree, and the lookup must
    // give that very entry.
    for (const Lookup& l : {Lookup{&TreeTable::elemTbl, "root", 0}, Lookup{&TreeTable::elemTbl, "b", 1},
                            Lookup{&TreeTable::typeTbl, "ct", 2}, Lookup{&TreeTable::typeTbl, "st", 3},
                            Lookup{&TreeTable::attrTbl, "ga", 4}, Lookup{&TreeTable::groupTbl, "g", 5},
                            Lookup{&TreeTable::attrGroupTbl, "ag", 6}}) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(r.global(l.tbl, l.name), &t.tree[l.index]);
    }
    for (auto tbl : {&TreeTable::typeTbl, &TreeTable::elemTbl, &TreeTable::attrTbl, &TreeTable::groupTbl,
                     &TreeTable::attrGroupTbl})
        EXPECT_EQ(r.global(tbl, "n"), nullptr);
    EXPECT_EQ(r.global(&TreeTable::elemTbl, "a"), nullptr); // local

    // names of declarations and types in the order they end, local ones
    // unqualified; those of groups and notations pre-populate nothing
    EXPECT_EQ(asText(t.globalDefs.targetNs), "urn:t");
    // The reference t:b ends before root does, yet b comes after root here, so a reference enters
    // no name; only the declaration of b does. The element ghost is missing as well.
    EXPECT_EQ(r.names("urn:t"), (Names{"root", "b", "ct", "st", "ga"}));
    EXPECT_EQ(r.names(""), (Names{"a", "at"}));
    // Starting after the built-in names leaves nothing, so uses such as xs:string and xs:int add
    // no names to the XML Schema namespace.
    EXPECT_EQ(r.names(XSD, XSD_BUILT_IN), Names{});
    // Four URIs are there from the start, and urn:t is the fifth. The namespace urn:h, declared
    // inside the documentation, does not enter.
    EXPECT_EQ(uriNames(r.schema).size(), 5u);

    // the declarations outside annotations, in the order read
    ASSERT_EQ(t.globalDefs.pfxNsTable.count, 2u);
    EXPECT_EQ(asText(t.globalDefs.pfxNsTable.pfxNs[0].pfx), "xs");
    EXPECT_EQ(asText(t.globalDefs.pfxNsTable.pfxNs[1].pfx), "t");
    EXPECT_EQ(asText(t.globalDefs.pfxNsTable.pfxNs[1].ns), "urn:t");
}

// Declarations stay in one growing list, and each notes in enclosing the one that was innermost
// when it was read. An entry's nsScope is the index of its innermost declaration, so following
// enclosing from there visits just the declarations in scope, nearest first.
TEST(TreeTableBuild, NamespaceDeclarationsAreScopedToTheirElement)
{
    ReadOne r(xsd("xmlns:a='urn:1'", "<xs:element name='e1' xmlns:a='urn:2'><xs:complexType xmlns='urn:3'/>"
                                     "</xs:element><xs:element name='e2'/>"));
    ASSERT_EQ(r.result, VORX_OK);
    const PfxNsTable& decls = r.treeT.globalDefs.pfxNsTable;
    ASSERT_EQ(decls.count, 4u); // xs, a=urn:1, a=urn:2, default urn:3
    // INDEX_MAX marks the end of the chain.
    EXPECT_EQ(decls.pfxNs[0].enclosing, INDEX_MAX);
    EXPECT_EQ(decls.pfxNs[1].enclosing, 0u);
    // From index 2 the prefix a is met as urn:2 before the chain reaches urn:1 at index 1, which
    // is how the inner declaration hides the outer one.
    EXPECT_EQ(decls.pfxNs[2].enclosing, 1u);
    EXPECT_EQ(decls.pfxNs[3].enclosing, 2u);
    const TreeTableEntry* e1 = r.global(&TreeTable::elemTbl, "e1");
    const TreeTableEntry* e2 = r.global(&TreeTable::elemTbl, "e2");
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e1->nsScope, 2u);
    EXPECT_EQ(e1->child.entry->nsScope, 3u);
    // Closing e1 moves the scope back from 3 to 1 while entries 2 and 3 stay in the list, so the
    // last index of the list is not the current scope.
    EXPECT_EQ(e2->nsScope, 1u); // the sibling's declaration is not in scope
}

// Only real namespace names add to the URI table, in the order first met. Here urn:y is listed
// twice but enters once, and the words beginning with ## add nothing, since ##local and
// ##targetNamespace stand for URIs that are already there.
TEST(TreeTableBuild, TargetNamespaceAndWildcardNamespacesEnterTheUriTable)
{
    ReadOne r(xsd("targetNamespace='urn:t'",
                  "<xs:complexType name='c'><xs:sequence>"
                  "<xs:any namespace=' urn:y\t##local\n urn:x  '/>"
                  "<xs:any namespace='##other'/><xs:any namespace='##any'/><xs:any/>"
                  "<xs:any namespace='##targetNamespace urn:y'/>"
                  "</xs:sequence><xs:anyAttribute namespace='urn:z ##other'/></xs:complexType>"));
    ASSERT_EQ(r.result, VORX_OK);
    EXPECT_EQ(uriNames(r.schema), (Names{"", "http://www.w3.org/XML/1998/namespace", XSI, XSD, "urn:t", "urn:y",
                                         "urn:x", "urn:z"}));
    EXPECT_EQ(r.names("urn:t"), Names{"c"});

    // With no target namespace the table keeps its four initial URIs, and global names go under
    // the empty one.
    ReadOne none(xsd("", "<xs:element name='e'/>"));
    ASSERT_EQ(none.result, VORX_OK);
    EXPECT_EQ(uriNames(none.schema).size(), 4u);
    EXPECT_EQ(none.names(""), Names{"e"});
}

// Every case runs once for an element and once for an attribute. A form on the declaration wins
// over the schema's default, and with neither given the declaration is unqualified: default
// qualified with form unqualified gives false.
TEST(TreeTableBuild, FormDecidesBothWaysOverTheDefaults)
{
    struct Case
    {
        const char* defaults; // elementFormDefault / attributeFormDefault on the schema element
        const char* form;     // on the local declaration
        bool qualified;
    };
    const Case cases[] = {
        {"", "", false},
        {"qualified", "", true},
        {"unqualified", "", false},
        {"Qualified", "", false}, // only the exact value counts
        {"", "qualified", true},
        {"unqualified", "qualified", true},
        {"qualified", "unqualified", false},
        {"qualified", "qualified", true},
    };
    for (const Case& c : cases) {
        for (bool attribute : {false, true}) {
            SCOPED_TRACE(std::string(c.defaults) + " / " + c.form + (attribute ? " attribute" : " element"));
            // An empty string in the case leaves the attribute out altogether, so that absence is
            // tested and not an empty value.
            const std::string defaults =
                *c.defaults ? std::string(attribute ? "attributeFormDefault" : "elementFormDefault") + "='" +
                                  c.defaults + "'"
                            : "";
            const std::string form = *c.form ? std::string("form='") + c.form + "'" : "";
            const std::string decl = attribute ? "<xs:attribute name='local' " + form + "/>"
                                               : "<xs:sequence><xs:element name='local' " + form + "/></xs:sequence>";
            ReadOne r(xsd("targetNamespace='urn:t' " + defaults, "<xs:complexType name='c'>" + decl +
                                                                      "</xs:complexType>"));
            ASSERT_EQ(r.result, VORX_OK);
            // The local name comes before c because its declaration ends inside the type. The type
            // itself is global and lies in urn:t whatever the defaults say.
            EXPECT_EQ(r.names("urn:t"), c.qualified ? (Names{"local", "c"}) : Names{"c"});
            EXPECT_EQ(r.names(""), c.qualified ? Names{} : Names{"local"});
            // An attribute declaration is the type's direct child; an element sits one level
            // deeper, under the sequence.
            const TreeTableEntry* local = r.treeT.tree[0].child.entry;
            if (!attribute)
                local = local->child.entry;
            // The name table was filled during the read, while this call decides from the finished
            // entry. Both have to agree, or a declaration would be looked up under a URI that does
            // not hold its name.
            EXPECT_EQ(isLocalDeclarationQualified(&r.treeT, local), c.qualified ? TRUE : FALSE);
        }
    }
}

// The prefixed attributes have the local names of schema attributes but another namespace. In the
// text some stand before the genuine one and some after it, as f:type before type and f:name after
// name, so neither a first nor a last match by local name alone would pass.
TEST(TreeTableBuild, ForeignAttributesDoNotFillTheSchemaSlots)
{
    ReadOne r(xsd("xmlns:f='urn:f' f:targetNamespace='urn:evil' targetNamespace='urn:t' f:elementFormDefault='qualified'",
                  "<xs:element f:type='f:x' name='e' f:name='z' type='xs:int' f:ref='r' f:base='b'>"
                  "</xs:element><xs:complexType name='c'><xs:sequence><xs:element name='l'/></xs:sequence>"
                  "</xs:complexType>"));
    ASSERT_EQ(r.result, VORX_OK);
    const TreeTableEntry* e = r.global(&TreeTable::elemTbl, "e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(attr(e, ATTRIBUTE_NAME), "e");
    EXPECT_EQ(attr(e, ATTRIBUTE_TYPE), "xs:int");
    // No ref or base was given in the schema's own sense, so these slots read as empty although
    // f:ref and f:base were present.
    EXPECT_EQ(attr(e, ATTRIBUTE_REF), "");
    EXPECT_EQ(attr(e, ATTRIBUTE_BASE), "");
    EXPECT_EQ(asText(r.treeT.globalDefs.targetNs), "urn:t");
    // Had f:elementFormDefault counted, this would be qualified and the local element l would go
    // under urn:t instead of the empty URI.
    EXPECT_EQ(r.treeT.globalDefs.elemFormDefault, UNQUALIFIED);
    EXPECT_EQ(r.names(""), Names{"l"});
}

// Repeats open, then inner, then close: for "<p>", "</p>", a depth of 2 and "x" it gives
// <p><p>x</p></p>. A depth of 0 gives inner alone.
std::string nested(const std::string& open, const std::string& close, size_t depth, const std::string& inner = "")
{
    std::string s;
    for (size_t i = 0; i < depth; i++)
        s += open;
    s += inner;
    for (size_t i = 0; i < depth; i++)
        s += close;
    return s;
}

TEST(TreeTableBuild, DocumentsReadOrRefused)
{
    // A group and its nested sequences stand MAX_SCHEMA_NESTING_DEPTH deep
    // below the schema element at the most.
    const size_t deepest = MAX_SCHEMA_NESTING_DEPTH - 1;
    struct Case
    {
        const char* what;
        std::string xml;
        errorCode code;
    };
    // Two codes tell the refusals apart: VORX_HANDLER_STOP for content that is not an acceptable
    // schema, and VORX_OUT_OF_BOUND_BUFFER for nesting that is too deep. Content of an annotation
    // leaves no entries but still counts towards the depth, as the last case shows.
    const Case cases[] = {
        {"root not schema", "<xs:element xmlns:xs='http://www.w3.org/2001/XMLSchema'/>", VORX_HANDLER_STOP},
        {"schema in another namespace", "<schema xmlns='urn:x'><element/></schema>", VORX_HANDLER_STOP},
        {"foreign element outside an annotation", xsd("xmlns:f='urn:f'", "<f:e/>"), VORX_HANDLER_STOP},
        {"unknown element of the schema vocabulary", xsd("", "<xs:elephant/>"), VORX_HANDLER_STOP},
        {"nested schema element", xsd("", "<xs:schema/>"), VORX_HANDLER_STOP},
        {"two complex types of one name",
         xsd("", "<xs:complexType name='c'/><xs:complexType name='c'/>"), VORX_HANDLER_STOP},
        {"a simple and a complex type of one name",
         xsd("", "<xs:simpleType name='c'/><xs:complexType name='c'/>"), VORX_HANDLER_STOP},
        {"two global elements of one name", xsd("", "<xs:element name='e'/><xs:element name='e'/>"),
         VORX_HANDLER_STOP},
        {"an element and a type of one name", xsd("", "<xs:element name='c'/><xs:complexType name='c'/>"),
         VORX_OK},
        {"identity constraints of all three kinds",
         xsd("", "<xs:element name='e' type='xs:string'>"
                 "<xs:key name='k'><xs:selector xpath='.'/><xs:field xpath='@a'/></xs:key>"
                 "<xs:unique name='u'><xs:selector xpath='.'/><xs:field xpath='@b'/></xs:unique>"
                 "<xs:keyref name='r' refer='k'><xs:selector xpath='.'/><xs:field xpath='@c'/></xs:keyref>"
                 "</xs:element>"),
         VORX_OK},
        {"nesting at the bound",
         xsd("", "<xs:group name='g'>" + nested("<xs:sequence>", "</xs:sequence>", deepest) + "</xs:group>"),
         VORX_OK},
        {"nesting one beyond the bound",
         xsd("", "<xs:group name='g'>" + nested("<xs:sequence>", "</xs:sequence>", deepest + 1) + "</xs:group>"),
         VORX_OUT_OF_BOUND_BUFFER},
        {"10,000 nested sequences",
         xsd("", "<xs:group name='g'>" + nested("<xs:sequence>", "</xs:sequence>", 10000) + "</xs:group>"),
         VORX_OUT_OF_BOUND_BUFFER},
        {"10,000 nested elements in an annotation",
         xsd("", "<xs:annotation><xs:documentation>" + nested("<p>", "</p>", 10000) +
                     "</xs:documentation></xs:annotation>"),
         VORX_OUT_OF_BOUND_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOne r(c.xml);
        EXPECT_EQ(r.result, c.code);
    }
}

// The constraint follows the complex type, so if it were stored it would appear as that type's
// next sibling. Its name u must not turn up among the local names either.
TEST(TreeTableBuild, IdentityConstraintsLeaveNoEntry)
{
    ReadOne r(xsd("", "<xs:element name='e'><xs:complexType/>"
                      "<xs:unique name='u'><xs:selector xpath='.'/><xs:field xpath='@b'/></xs:unique>"
                      "</xs:element>"));
    ASSERT_EQ(r.result, VORX_OK);
    const TreeTableEntry* e = r.global(&TreeTable::elemTbl, "e");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->child.entry, nullptr);
    EXPECT_EQ(e->child.entry->element, ELEMENT_COMPLEX_TYPE);
    EXPECT_EQ(e->child.entry->next, nullptr);
    EXPECT_EQ(r.names(""), Names{"e"});
}

TEST(TreeTableBuild, OptionsAndFormat)
{
    // Encoded once with the fixture's own options; the blocks below vary only how the reader is
    // told to take these bytes.
    const std::vector<unsigned char> doc = encodeSchemaFixture(xsd("", "<xs:element name='e'/>"));
    {
        ReadOne r(doc, SCHEMA_FORMAT_XSD_XML);
        EXPECT_EQ(r.result, VORX_NOT_IMPLEMENTED_YET);
    }
    {
        // header without options and none given out of band
        ReadOne r(doc, SCHEMA_FORMAT_XSD_EXI, nullptr, false);
        EXPECT_EQ(r.result, VORX_HEADER_OPTIONS_MISMATCH);
    }
    {
        // options that name the grammars of the XML Schema language for a
        // document coded without them: read with those grammars, it is
        // refused rather than misread
        EXIOptions opts = schemaDocumentOptions();
        opts.schemaIDMode = SCHEMA_ID_SET;
        opts.schemaID = XML_SCHEMA_NAMESPACE;
        QuietStdout quiet;
        ReadOne r(doc, SCHEMA_FORMAT_XSD_EXI, &opts);
        // Only the refusal is fixed, not its code, which depends on where decoding with the wrong
        // grammars first fails.
        EXPECT_NE(r.result, VORX_OK);
    }
    {
        // the same document without prefixes: its namespace declarations
        // are gone
        std::vector<TraceEvent> events;
        std::string error;
        ASSERT_TRUE(xmlToTrace(xsd("", "<xs:element name='e'/>"), events, &error)) << error;
        // Drops the namespace declaration events from the trace and leaves the order of the others
        // as it was.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const TraceEvent& ev) { return ev.kind == TraceKind::NS; }),
                     events.end());
        EXIOptions plain;
        // The EXI default options preserve no prefixes. Schema attributes hold prefixed names in
        // their values, which mean nothing without the declarations, so such a document is refused
        // with a code of its own.
        makeDefaultOpts(&plain);
        std::vector<unsigned char> bytes;
        ASSERT_EQ(replayTrace(events, plain, bytes, false), VORX_OK);
        // The stream is read with the same options it was coded with, so the refusal comes from
        // the missing prefixes and not from a mismatch of options.
        ReadOne r(bytes, SCHEMA_FORMAT_XSD_EXI, &plain);
        EXPECT_EQ(r.result, VORX_NO_PREFIXES_PRESERVED_XML_SCHEMA);
    }
}

TEST(TreeTableBuild, NamespaceListsSplitAtRunsOfWhiteSpace)
{
    struct Case
    {
        const char* list;
        Names tokens;
    };
    // The first two words that begin with ## and have no URI, ##any and ##other, come through as
    // they are. ##local becomes the empty URI and ##targetNamespace the target, so the last case
    // gives five tokens with an empty one in fourth place.
    const Case cases[] = {
        {"", {}},
        {"   \t\n", {}},
        {"urn:a", {"urn:a"}},
        {"urn:a urn:b", {"urn:a", "urn:b"}},
        {"  urn:a \t\r\n urn:b  ", {"urn:a", "urn:b"}},
        {"##targetNamespace", {"urn:t"}},
        {"##local", {""}},
        {"##any ##other urn:c ##local ##targetNamespace", {"##any", "##other", "urn:c", "", "urn:t"}},
    };
    TreeTable t{};
    std::string target = "urn:t";
    // The String refers to the characters of target without owning them, so target has to outlive
    // every use of t.
    t.globalDefs.targetNs = String{&target[0], target.size()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        NsTable ns;
        ASSERT_EQ(createDynArray(&ns.dynArray, sizeof(String), 5), VORX_OK);
        // Each case works on its own modifiable copy, because String takes a non-const pointer. It
        // stays alive until the tokens have been compared.
        std::string list = c.list;
        // An empty list goes in as a null pointer with length 0 and must give no tokens, not an
        // error.
        ASSERT_EQ(getNsList(&t, String{list.empty() ? nullptr : &list[0], list.size()}, &ns), VORX_OK);
        Names got;
        for (Index i = 0; i < ns.count; i++)
            got.push_back(asText(ns.ns[i]));
        EXPECT_EQ(got, c.tokens);
        destroyDynArray(&ns.dynArray);
    }
}

/* The grammar of global element urn:t e, with its flags, or why there is
 * none. */
std::string grammarOfE(const std::string& schemaText)
{
    GeneratedSchema gen;
    const errorCode err = gen.generateFromXsd({schemaText});
    // Failures come back as text instead of stopping the test, so that a schema refused for its
    // value can still be compared with one that is accepted.
    if (err != VORX_OK)
        return std::string("generation failed: ") + errorCodeStrings[err];
    const VORXSchema* s = gen.get();
    const Index g = globalElementGrammar(s, "urn:t", "e");
    if (g == INDEX_MAX)
        return "no element e";
    // The flags come first and start with "nillable=", which the caller uses to tell a grammar
    // from a failure text. The states follow, one to a line, so comparing two results covers flags
    // and productions together.
    std::string out = describeGrammarFlags(s, g);
    for (const std::string& line : describeGrammarStates(s, g))
        out += "\n" + line;
    return out;
}

/* Schema attributes whose values are tokens, Booleans or numbers collapse
 * their white space: padded, each gives the grammar of its plain value.
 * `matters`: the plain value gives another grammar than none at all, so
 * that the case shows a value read wrongly. */
TEST(TreeTableBuild, PaddedTokenAttributesReadAsTheirValue)
{
    const struct
    {
        const char* name;
        // The text continues inside the schema start tag: it begins with the ">" that closes the
        // tag, or with one more attribute and then the ">", which is how the two FormDefault cases
        // get theirs in.
        const char* schema; // `$` stands for the value
        const char* value;
        bool matters;
    } cases[] = {
        {"use", "><xs:element name='e'><xs:complexType><xs:attribute name='a' use='$'/></xs:complexType></xs:element>",
         "required", true},
        {"use prohibited",
         "><xs:complexType name='B'><xs:attribute name='a'/></xs:complexType><xs:element name='e'><xs:complexType>"
         "<xs:complexContent><xs:restriction base='t:B'><xs:attribute name='a' use='$'/></xs:restriction>"
         "</xs:complexContent></xs:complexType></xs:element>",
         "prohibited", true},
        {"form of an element",
         "><xs:element name='e'><xs:complexType><xs:sequence><xs:element name='l' form='$'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "qualified", true},
        {"form of an attribute",
         "><xs:element name='e'><xs:complexType><xs:attribute name='a' form='$'/></xs:complexType></xs:element>",
         "qualified", true},
        {"elementFormDefault",
         " elementFormDefault='$'><xs:element name='e'><xs:complexType><xs:sequence><xs:element name='l'/>"
         "</xs:sequence></xs:complexType></xs:element>",
         "qualified", true},
        {"attributeFormDefault",
         " attributeFormDefault='$'><xs:element name='e'><xs:complexType><xs:attribute name='a'/></xs:complexType>"
         "</xs:element>",
         "qualified", true},
        {"minOccurs of an element",
         "><xs:element name='e'><xs:complexType><xs:sequence><xs:element name='l' minOccurs='$'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "0", true},
        {"maxOccurs of an element",
         "><xs:element name='e'><xs:complexType><xs:sequence><xs:element name='l' maxOccurs='$'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "unbounded", true},
        {"maxOccurs of a sequence",
         "><xs:element name='e'><xs:complexType><xs:sequence maxOccurs='$'><xs:element name='l'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "2", true},
        {"minOccurs of a wildcard",
         "><xs:element name='e'><xs:complexType><xs:sequence><xs:any minOccurs='$'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "0", true},
        {"nillable", "><xs:element name='e' type='xs:int' nillable='$'/>", "true", true},
        {"nillable as 1", "><xs:element name='e' type='xs:int' nillable='$'/>", "1", true},
        {"mixed", "><xs:element name='e'><xs:complexType mixed='$'><xs:sequence><xs:element name='l'/></xs:sequence>"
                  "</xs:complexType></xs:element>",
         "true", true},
        {"mixed of complex content",
         "><xs:complexType name='B'><xs:sequence><xs:element name='l'/></xs:sequence></xs:complexType>"
         "<xs:element name='e'><xs:complexType><xs:complexContent mixed='$'><xs:extension base='t:B'/>"
         "</xs:complexContent></xs:complexType></xs:element>",
         "true", true},
        // Neither changes an EXI grammar.
        {"processContents",
         "><xs:element name='e'><xs:complexType><xs:sequence><xs:any processContents='$'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "lax", false},
        {"abstract", "><xs:element name='e' abstract='$'/>", "true", false},
    };
    // Character references keep tab, line feed and carriage return from
    // the XML parser's attribute-value normalization.
    const char* const paddings[] = {" $", "$ ", "&#9;&#10;$&#13; "};
    // Puts value in place of the first $ and wraps the text into a schema. The start tag is left
    // open on purpose after targetNamespace, since each case closes it.
    auto withValue = [](const std::string& text, const std::string& value) {
        std::string out = text;
        const size_t at = out.find('$');
        out.replace(at, 1, value);
        return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:t='urn:t' targetNamespace='urn:t'" + out +
               "</xs:schema>";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = grammarOfE(withValue(c.schema, c.value));
        // rfind with position 0 tests for a prefix. Without this check two equal failure texts
        // would pass as equal grammars.
        ASSERT_EQ(plain.rfind("nillable=", 0), 0u) << plain;
        // The comparison is with the attribute present but empty. If both results were the same, a
        // padded value that was dropped could go unnoticed, so each case states whether it can
        // show that.
        EXPECT_EQ(plain != grammarOfE(withValue(c.schema, "")), c.matters);
        for (const char* padding : paddings) {
            std::string padded = padding;
            // With the value required, the padding "$ " gives "required ", which must yield the
            // same grammar as required.
            padded.replace(padded.find('$'), 1, c.value);
            SCOPED_TRACE("'" + padded + "'");
            EXPECT_EQ(grammarOfE(withValue(c.schema, padded)), plain);
        }
    }
}

// Covers a table that was never initialised, one just initialised and one already released. There
// is nothing to compare afterwards: the test passes when all three releases return, and a second
// free of the same memory would show up as a crash.
TEST(TreeTableBuild, ReleaseIsSafeInEveryState)
{
    TreeTable zero{};
    destroyTreeTable(&zero); // zero-filled: nothing to free
    TreeTable t;
    ASSERT_EQ(initTreeTable(&t), VORX_OK);
    destroyTreeTable(&t);
    destroyTreeTable(&t); // left empty by the first release
    SUCCEED();
}

} // namespace
