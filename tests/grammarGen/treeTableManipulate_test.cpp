/*
 * Checks how a set of EXI-encoded schema documents is read into tree tables, completed with
 * further documents through a loading callback, and linked from references to definitions. A test
 * builds schema text, encodes it and constructs a SchemaReading, whose constructor does the whole
 * reading, so the test only inspects the result code, tables and string tables left behind. Where
 * a callback takes part, a Loader supplies the documents and logs the requests; the callback
 * reaches it through a global pointer that is set only while a reading or a generation runs. The
 * IncludeImport tests cover which documents are asked for and which combinations are refused. The
 * Resolution tests cover where links point, how prefixes resolve, and which cycles are errors.
 */
#include "treeTableSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

#include "grammarGenerator.h"
#include "schemaReading.h"

namespace {

using Names = std::vector<std::string>;
using Streams = std::vector<std::vector<unsigned char>>;

/* The loading callback of these tests: documents by schemaLocation, and a
 * log of every call with its arguments as the callback got them. */
struct Loader
{
    // A location without an entry is not a failure: the callback then reports success with zero
    // documents, and it is up to the reading to decide whether it can do without them.
    std::map<std::string, Streams> byLocation;
    /* Called instead of the map when set. */
    std::function<Streams(const std::string& ns, const std::string& location)> generate;
    // Reported with the delivered documents and applies to the whole delivery. A test changes it
    // to see a format refused even though the bytes themselves would be readable.
    SchemaFormat format = SCHEMA_FORMAT_XSD_EXI;
    // Any value other than VORX_OK makes the callback return that code after logging the call,
    // without touching its output parameters.
    errorCode failWith = VORX_OK;
    // One string per call in call order, namespace first and then location, so comparing the whole
    // vector checks the number of requests, their order and their arguments together.
    Names calls;

    // Deques are used here because adding at the end does not move existing elements. The
    // BinaryBuffer arrays handed out by earlier calls, and the bytes under them, therefore keep
    // their addresses while later calls add more.
    std::deque<Streams> kept;                    // delivered bytes, alive until the end
    std::deque<std::vector<BinaryBuffer>> buffers;
    EXIOptions opts = schemaDocumentOptions();
};

// The callback's parameters leave no room for a context pointer, so the Loader in use is passed
// through this global. It must be set before any reading or generation that may call
// loadFromLoader, which dereferences it without a check. Two readings with different loaders
// cannot overlap.
Loader* activeLoader = nullptr;

std::string argumentText(const String* s)
{
    // Keeps a missing argument apart from an empty one in the log: a null pointer gives (null), a
    // string of length zero gives two quotes. The tests depend on this to tell an include, which
    // passes no namespace, from an import without a namespace attribute, which passes an empty
    // one.
    return s == nullptr ? "(null)" : "'" + asText(*s) + "'";
}

errorCode loadFromLoader(const String* ns, const String* location, BinaryBuffer** buffers, unsigned int* count,
                         SchemaFormat* format, EXIOptions** opts)
{
    Loader& l = *activeLoader;
    // Logged before the failure check, so a call that is made to fail still shows up in the log.
    l.calls.push_back(argumentText(ns) + " " + argumentText(location));
    if (l.failWith != VORX_OK)
        return l.failWith;
    // For the look-up a null location counts as an empty one; only the log keeps the two apart.
    const std::string loc = location ? asText(*location) : "";
    // Stays empty when neither the generator nor the map has something for the location. The
    // callback then returns a null buffer pointer, a count of 0 and VORX_OK. The count() test also
    // keeps operator[] from inserting an entry for an unknown location.
    Streams delivered;
    if (l.generate)
        delivered = l.generate(ns ? asText(*ns) : "", loc);
    else if (l.byLocation.count(loc))
        delivered = l.byLocation[loc];
    // The buffers made below must lie over this stored copy and not over the local variable, whose
    // bytes are gone once the callback returns.
    l.kept.push_back(delivered);
    l.buffers.emplace_back();
    for (auto& s : l.kept.back())
        l.buffers.back().push_back(bufferOver(s));
    *buffers = l.buffers.back().empty() ? nullptr : l.buffers.back().data();
    *count = static_cast<unsigned int>(l.buffers.back().size());
    *format = l.format;
    *opts = &l.opts;
    return VORX_OK;
}

/* A reading with this loader as the loading callback. */
struct LoadedReading
{
    // Does the complete reading inside the constructor, with the global pointer set just for that
    // time. The tests declare the Loader before the reading, so it is destroyed after it and the
    // delivered bytes outlast the tables read from them.
    explicit LoadedReading(Loader& loader, const std::vector<std::string>& given)
    {
        activeLoader = &loader;
        // The reading is held by pointer because it can only be constructed after activeLoader is
        // set, and so that a test can move it out and keep it longer than this wrapper.
        reading.reset(new SchemaReading(SchemaReading::encoded(given), loadFromLoader));
        activeLoader = nullptr;
    }
    SchemaReading& operator*() { return *reading; }
    SchemaReading* operator->() { return reading.get(); }
    std::unique_ptr<SchemaReading> reading;
};

// Counterpart of importing(): it defines the type b:B that the element there refers to. A reading
// of an importing() document can only succeed if this one, or another that defines B in urn:b, is
// among the given or delivered documents.
const std::string DOC_B = xsd("targetNamespace='urn:b'", "<xs:complexType name='B'/>");

// Builds a document of urn:a that imports ns from location and also uses the import through
// type='b:B'. That use matters: an import that delivers nothing is tolerated as long as no name
// depends on it. The text in more goes between the import and the element, where further imports
// and includes belong.
std::string importing(const std::string& ns, const std::string& location, const std::string& more = "")
{
    return xsd("targetNamespace='urn:a' xmlns:b='urn:b'",
               "<xs:import namespace='" + ns + "' schemaLocation='" + location + "'/>" + more +
                   "<xs:element name='e' type='b:B'/>");
}

TEST(IncludeImport, GivenDocumentsSatisfyImportsAndIncludes)
{
    // Shared by the first and the last block, so the log compared at the end covers both readings.
    Loader loader;
    {
        // The given urn:b document satisfies the import although nothing ties it to the name
        // b.xsd; the callback is not called, as the log at the end shows.
        LoadedReading r(loader, {importing("urn:b", "b.xsd"), DOC_B});
        EXPECT_EQ(r->result, VORX_OK);
        EXPECT_EQ(r->docs.count, 2u);
    }
    {
        // Without a callback an import that no given document satisfies is a configuration error,
        // not an error in the input.
        SchemaReading r(SchemaReading::encoded({importing("urn:b", "b.xsd")}));
        EXPECT_EQ(r.result, VORX_INVALID_VORX_CONFIGURATION);
    }
    {
        // two includes, one document of the namespace given: the second
        // include is asked for
        const std::string main = xsd("targetNamespace='urn:a'",
                                     "<xs:include schemaLocation='one.xsd'/><xs:include schemaLocation='two.xsd'/>");
        loader.byLocation["two.xsd"] = SchemaReading::encoded({xsd("targetNamespace='urn:a'", "")});
        // Three tables: the main document, the given one, which accounts for one of the two
        // includes, and the one delivered for two.xsd.
        LoadedReading r(loader, {main, xsd("targetNamespace='urn:a'", "<xs:element name='x'/>")});
        EXPECT_EQ(r->result, VORX_OK);
        EXPECT_EQ(r->docs.count, 3u);
    }
    EXPECT_EQ(loader.calls, Names{"(null) 'two.xsd'"});
}

TEST(IncludeImport, TheCallbackGetsNamespaceAndLocationAsWritten)
{
    Loader loader;
    loader.byLocation["http://example.org/b.xsd?v=1"] = SchemaReading::encoded({DOC_B});
    // The order in the main document is the import of urn:b, the bare import, then the include,
    // and the requests must come in that same order.
    LoadedReading r(loader, {importing("urn:b", "http://example.org/b.xsd?v=1",
                                       "<xs:import/><xs:include schemaLocation=' ../a two.xsd'/>")});
    EXPECT_EQ(r->result, VORX_OK);
    // the import without namespace is asked for with an empty one, the
    // include with none; nothing is trimmed or resolved
    EXPECT_EQ(loader.calls, (Names{"'urn:b' 'http://example.org/b.xsd?v=1'", "'' ''", "(null) ' ../a two.xsd'"}));
    // The main document and DOC_B. The other two requests were answered with nothing, which adds
    // no table and is no error, since no name depends on them.
    EXPECT_EQ(r->docs.count, 2u);
}

TEST(IncludeImport, DeliveredDocumentsAreExaminedInTheirTurn)
{
    Loader loader;
    // The main document does not mention urn:c. Only this delivered document imports it, so c.xsd
    // is requested only if delivered documents are searched for imports like given ones.
    loader.byLocation["b.xsd"] = SchemaReading::encoded(
        {xsd("targetNamespace='urn:b' xmlns:c='urn:c'",
             "<xs:import namespace='urn:c' schemaLocation='c.xsd'/>"
             "<xs:complexType name='B'><xs:sequence><xs:element name='in' type='c:C'/></xs:sequence>"
             "</xs:complexType>")});
    loader.byLocation["c.xsd"] = SchemaReading::encoded({xsd("targetNamespace='urn:c'", "<xs:complexType name='C'/>")});
    LoadedReading r(loader, {importing("urn:b", "b.xsd")});
    ASSERT_EQ(r->result, VORX_OK);
    EXPECT_EQ(loader.calls, (Names{"'urn:b' 'b.xsd'", "'urn:c' 'c.xsd'"}));
    ASSERT_EQ(r->docs.count, 3u);
    // Tables are numbered in the order of arrival: 0 is the main document, 1 is b.xsd, 2 is c.xsd.
    // From the type B the first child is the sequence and the child of that is the element named
    // in.
    const TreeTableEntry* in = r->global(1, &TreeTable::typeTbl, "B")->child.entry->child.entry;
    // A link consists of a table and an entry in it. Both must be checked, because the definition
    // of C lies in another table than the element that uses it.
    EXPECT_EQ(in->child.treeT, r->docs.treeT[2]);
    EXPECT_EQ(in->child.entry, r->global(2, &TreeTable::typeTbl, "C"));
}

TEST(IncludeImport, FailuresOfTheCallbackAndOfWhatItDelivers)
{
    struct Case
    {
        const char* what;
        std::function<void(Loader&)> setUp;
        std::string main;
        errorCode code;
    };
    // An empty delivery is judged by use: with importing() the name b:B stays unresolved and the
    // input is invalid, while a lone import of urn:b that nothing refers to is accepted. The codes
    // also keep apart a failure reported by the callback, a format that is not read, and a limit
    // that is exceeded.
    const Case cases[] = {
        {"the callback's own code", [](Loader& l) { l.failWith = VORX_HANDLER_STOP; }, importing("urn:b", "b.xsd"),
         VORX_HANDLER_STOP},
        {"a format that is not read",
         [](Loader& l) {
             l.byLocation["b.xsd"] = SchemaReading::encoded({DOC_B});
             l.format = SCHEMA_FORMAT_XSD_XML;
         },
         importing("urn:b", "b.xsd"), VORX_NOT_IMPLEMENTED_YET},
        {"a delivered document that is not a schema",
         [](Loader& l) { l.byLocation["b.xsd"] = SchemaReading::encoded({"<notASchema/>"}); },
         importing("urn:b", "b.xsd"), VORX_HANDLER_STOP},
        {"a bad document amid good ones: every new table is released",
         [](Loader& l) {
             l.byLocation["b.xsd"] = SchemaReading::encoded({DOC_B, "<notASchema/>", DOC_B});
         },
         importing("urn:b", "b.xsd"), VORX_HANDLER_STOP},
        {"nothing delivered for a namespace that is used",
         [](Loader&) {}, importing("urn:b", "b.xsd"), VORX_INVALID_EXI_INPUT},
        {"nothing delivered for a namespace that is not used",
         [](Loader&) {}, xsd("", "<xs:import namespace='urn:b'/>"), VORX_OK},
        {"more includes than a document may have", [](Loader&) {},
         xsd("", [] {
             // The condition is <= so that the text holds MAX_INCLUDES_PER_DOCUMENT + 1 includes,
             // one more than fits. The locations differ, i0, i1 and so on, so they cannot be taken
             // for one include repeated.
             std::string s;
             for (int i = 0; i <= MAX_INCLUDES_PER_DOCUMENT; i++)
                 s += "<xs:include schemaLocation='i" + std::to_string(i) + "'/>";
             return s;
         }()),
         VORX_OUT_OF_BOUND_BUFFER},
        {"an include of itself, delivered again", [](Loader& l) {
             // The delivered copy asks for the same location again. The reading has to come to an
             // end by itself here, since the Loader would deliver another copy on every request.
             l.byLocation["self.xsd"] =
                 SchemaReading::encoded({xsd("targetNamespace='urn:a'", "<xs:include schemaLocation='self.xsd'/>")});
         },
         xsd("targetNamespace='urn:a'", "<xs:include schemaLocation='self.xsd'/>"), VORX_OK},
        {"a callback that delivers documents without end",
         [](Loader& l) {
             // Each delivery creates the next request: asked for urn:x it returns a document of
             // urn:x that imports urn:xx, asked for urn:xx one that imports urn:xxx, and so on. No
             // namespace repeats, so only a limit on the reading's side can end this, which is
             // what the expected code stands for.
             l.generate = [](const std::string& ns, const std::string&) {
                 const std::string next = ns + "x";
                 return SchemaReading::encoded({xsd("targetNamespace='" + ns + "'",
                                                    "<xs:import namespace='" + next + "'/>")});
             };
         },
         xsd("", "<xs:import namespace='urn:x'/>"), VORX_OUT_OF_BOUND_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Loader for each case, so that documents, format and failure code set by one case
        // do not reach the next.
        Loader loader;
        c.setUp(loader);
        LoadedReading r(loader, {c.main});
        EXPECT_EQ(r->result, c.code);
    }
}

/* Generation through the public entry, with this loader as the loading
 * callback or (null) without one. */
errorCode generateWithLoader(Loader* loader, const std::vector<std::string>& given)
{
    // Has to live as long as buffers, which is built over these vectors; the loop below therefore
    // takes its elements by reference.
    Streams streams = SchemaReading::encoded(given);
    std::vector<BinaryBuffer> buffers;
    for (auto& s : streams)
        buffers.push_back(bufferOver(s));
    EXIOptions opts = schemaDocumentOptions();
    VORXSchema schema;
    // May be null. That is harmless, because the call below then passes no callback either and
    // nothing dereferences the pointer.
    activeLoader = loader;
    errorCode err;
    {
        // The inner braces end the lifetime of this object right after the generation, so what it
        // does to standard output does not extend to the rest of the test.
        QuietStdout quiet;
        err = generateSchemaInformedGrammars(buffers.data(), (unsigned int)buffers.size(), SCHEMA_FORMAT_XSD_EXI,
                                             &opts, &schema, loader ? loadFromLoader : nullptr);
    }
    activeLoader = nullptr;
    destroySchema(&schema);
    return err;
}

/* XML Schema 1.0 Structures §4.2.1 and §4.2.2: an included document without
 * a target namespace takes the includer's (a chameleon include), and a
 * redefine replaces components of the document it names. vorx builds
 * neither: each is refused, whether the document comes with the given ones
 * or through the loading callback, never read with its names in the empty
 * namespace or without its redefinitions. The controls are what is built:
 * includes within one namespace or within none, and a redefine that
 * redefines nothing (an include). */
TEST(IncludeImport, ChameleonIncludesAndRedefinitionsAreRefused)
{
    const std::string A = "targetNamespace='urn:a' xmlns:a='urn:a'";
    // noNs and sameNs have the same content, an element x and a type C, and differ only in the
    // attributes of the schema element. When one is refused and the other accepted in the same
    // place, the target namespace is the reason.
    const std::string noNs = xsd("", "<xs:element name='x'/><xs:complexType name='C'/>");
    const std::string sameNs = xsd(A, "<xs:element name='x'/><xs:complexType name='C'/>");
    const std::string n = xsd("", "<xs:element name='n'/>");
    // Puts the includes, imports or redefines before an element e, so the including document also
    // has a definition of its own.
    auto including = [](const std::string& attributes, const std::string& composition) {
        return xsd(attributes, composition + "<xs:element name='e'/>");
    };
    const std::string n2 = xsd("", "<xs:element name='n2'/>");
    const std::string includesC = "<xs:include schemaLocation='c.xsd'/>";
    const std::string importsN = "<xs:import schemaLocation='n.xsd'/>";
    // n and n2 referred to through one import without namespace
    const std::string usingNAndN2 =
        xsd(A, includesC + importsN +
                   "<xs:element name='e'><xs:complexType><xs:sequence><xs:element ref='n'/><xs:element ref='n2'/>"
                   "</xs:sequence></xs:complexType></xs:element>");
    // the chameleon c beside the includes a1 and a2 (which imports without location) and n
    const std::vector<std::string> chameleonBesideNestedIncludes = {
        including(A, "<xs:include schemaLocation='a1.xsd'/>" + includesC + importsN),
        xsd(A, "<xs:include schemaLocation='a2.xsd'/><xs:element name='f'/>"),
        xsd(A, "<xs:import/><xs:element name='g'/>"), noNs, n};
    // The type C is extended from a:C, that is from its own former definition. Outside a redefine
    // this would be a type that extends itself.
    const std::string redefinition =
        "<xs:redefine schemaLocation='c.xsd'><xs:complexType name='C'><xs:complexContent>"
        "<xs:extension base='a:C'><xs:sequence><xs:element name='more'/></xs:sequence></xs:extension>"
        "</xs:complexContent></xs:complexType></xs:redefine>";
    // The annotation comes before the group so that a check which looks only at the first child of
    // the redefine would miss the redefinition.
    const std::string redefinitionOfAGroup =
        xsd("targetNamespace='urn:b' xmlns:b='urn:b'",
            "<xs:redefine schemaLocation='b0.xsd'><xs:annotation/><xs:group name='G'><xs:sequence>"
            "<xs:group ref='b:G'/></xs:sequence></xs:group></xs:redefine>");
    struct Case
    {
        const char* what;
        std::vector<std::string> given;
        // Decides whether a callback is passed at all. True with an empty delivered map is a case
        // of its own: the callback exists and succeeds but returns no documents.
        bool callback;
        std::map<std::string, std::vector<std::string>> delivered; // by schemaLocation
        errorCode code;
        const char* includedIn; // for VORX_OK: the namespace of the included x and C
    };
    // The refused cases come first, then those that are built. Several are made so that counting
    // documents is not enough. In the one with as many documents as includes, the main document
    // has two includes, a1 and c, and two further documents of urn:a are given, with f and g. By
    // number both includes look satisfied, but the second of these documents belongs to the nested
    // include of a2, so c can only be the document without namespace, and the set must be refused.
    const Case cases[] = {
        {"a chameleon given, no callback", {including(A, includesC), noNs}, false, {}, VORX_NOT_IMPLEMENTED_YET,
         nullptr},
        {"a chameleon given, the callback delivers nothing", {including(A, includesC), noNs}, true, {},
         VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a chameleon given and referred to, the callback delivers nothing",
         {xsd(A, includesC + "<xs:element name='e' type='a:C'/>"), noNs}, true, {}, VORX_NOT_IMPLEMENTED_YET,
         nullptr},
        {"a chameleon delivered", {including(A, includesC)}, true, {{"c.xsd", {noNs}}}, VORX_NOT_IMPLEMENTED_YET,
         nullptr},
        // two imports without namespace could account for two such documents
        {"a chameleon delivered beside an imported document without namespace",
         {including(A, importsN + "<xs:import schemaLocation='m.xsd'/>" + includesC), n}, true,
         {{"c.xsd", {noNs}}}, VORX_NOT_IMPLEMENTED_YET, nullptr},
        // one document without namespace imported twice accounts for one
        {"a chameleon given beside a document without namespace that two documents import",
         {including(A, importsN + "<xs:include schemaLocation='a1.xsd'/>" + includesC),
          xsd(A, importsN + "<xs:element name='f'/>"), n, noNs},
         true, {}, VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a chameleon given, included by a delivered document",
         {including(A, "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"), noNs}, true,
         {{"b.xsd", {including("targetNamespace='urn:b'", includesC)}}}, VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a chameleon given beside as many documents of the includer's namespace as it has includes",
         {including(A, "<xs:include schemaLocation='a1.xsd'/>" + includesC),
          xsd(A, "<xs:include schemaLocation='a2.xsd'/><xs:element name='f'/>"), xsd(A, "<xs:element name='g'/>"),
          noNs},
         false, {}, VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a chameleon given beside nested includes and an import without location, no callback",
         chameleonBesideNestedIncludes, false, {}, VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a chameleon given beside nested includes and an import without location, the callback delivers nothing",
         chameleonBesideNestedIncludes, true, {}, VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a chameleon through a redefine that redefines nothing",
         {including(A, "<xs:redefine schemaLocation='c.xsd'/>"), noNs}, false, {}, VORX_NOT_IMPLEMENTED_YET,
         nullptr},
        {"a redefinition of a given document", {including(A, redefinition), sameNs}, false, {},
         VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a redefinition of a model group in a delivered document",
         {including(A, "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>")}, true,
         {{"b.xsd", {redefinitionOfAGroup}},
          {"b0.xsd", {xsd("targetNamespace='urn:b'", "<xs:group name='G'><xs:sequence/></xs:group>")}}},
         VORX_NOT_IMPLEMENTED_YET, nullptr},
        {"a redefine that redefines nothing, of a document that is missing",
         {including(A, "<xs:redefine schemaLocation='c.xsd'/>")}, false, {}, VORX_INVALID_VORX_CONFIGURATION,
         nullptr},
        // what is built
        {"the same namespace, given", {including(A, includesC), sameNs}, false, {}, VORX_OK, "urn:a"},
        {"the same namespace, delivered", {including(A, includesC)}, true, {{"c.xsd", {sameNs}}}, VORX_OK, "urn:a"},
        {"no namespace on both sides, given", {including("", includesC), noNs}, false, {}, VORX_OK, ""},
        {"no namespace on both sides, delivered", {including("", includesC)}, true, {{"c.xsd", {noNs}}}, VORX_OK,
         ""},
        {"the same namespace beside an imported document without namespace",
         {including(A, importsN + includesC), n, sameNs}, false, {}, VORX_OK, "urn:a"},
        {"two documents without namespace given for one import, beside an include", {usingNAndN2, sameNs, n, n2},
         false, {}, VORX_OK, "urn:a"},
        {"two documents without namespace delivered for one import, beside an include",
         {including(A, importsN + includesC)}, true, {{"n.xsd", {n, n2}}, {"c.xsd", {sameNs}}}, VORX_OK, "urn:a"},
        {"a delivered include that imports a given document without namespace", {including(A, includesC), n}, true,
         {{"c.xsd", {xsd(A, importsN + "<xs:element name='x'/><xs:complexType name='C'/>")}}}, VORX_OK, "urn:a"},
        {"a main document without namespace that includes one and imports another",
         {including("", "<xs:import namespace='urn:a'/>" + includesC), xsd(A, "<xs:element name='y'/>"), noNs},
         false, {}, VORX_OK, ""},
        {"a main document without namespace that imports one that includes",
         {xsd("", "<xs:import namespace='urn:a'/><xs:element name='e'/>"), including(A, includesC), sameNs}, false,
         {}, VORX_OK, "urn:a"},
        {"a redefine that redefines nothing, given",
         {including(A, "<xs:redefine schemaLocation='c.xsd'><xs:annotation/></xs:redefine>"), sameNs}, false, {},
         VORX_OK, "urn:a"},
        {"a redefine that redefines nothing, delivered", {including(A, "<xs:redefine schemaLocation='c.xsd'/>")},
         true, {{"c.xsd", {sameNs}}}, VORX_OK, "urn:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loader loader;
        for (const auto& d : c.delivered)
            loader.byLocation[d.first] = SchemaReading::encoded(d.second);
        // Declared after loader and therefore destroyed before it. With a callback, the reading is
        // moved out of a temporary LoadedReading; only the wrapper goes away, while the reading
        // itself stays at its address.
        std::unique_ptr<SchemaReading> r;
        if (c.callback)
            r = std::move(LoadedReading(loader, c.given).reading);
        else
            r.reset(new SchemaReading(SchemaReading::encoded(c.given)));
        EXPECT_EQ(r->result, c.code);
        // After a failure there are no string tables to search, so the name checks and the
        // generation below are for accepted cases only.
        if (c.code != VORX_OK) {
            EXPECT_EQ(r->schema.uriTable.uri, nullptr); // released on failure
            continue;
        }
        // the included names are in the includer's namespace, not in the other
        const Names in = r->localNames(c.includedIn);
        // Picks the namespace where the names must not be: the empty one if they belong to urn:a,
        // and urn:a if they belong to none.
        const Names other = r->localNames(*c.includedIn == '\0' ? "urn:a" : "");
        for (const char* name : {"x", "C"}) {
            SCOPED_TRACE(name);
            EXPECT_NE(std::find(in.begin(), in.end(), name), in.end());
            EXPECT_EQ(std::find(other.begin(), other.end(), name), other.end());
        }
        // The same documents go through the public entry as well, to show that grammars can be
        // generated from them and not just tables read. A second Loader is used so that the
        // buffers of the first, still in use by r, are left alone.
        Loader again;
        again.byLocation = loader.byLocation;
        EXPECT_EQ(generateWithLoader(c.callback ? &again : nullptr, c.given), VORX_OK);
    }
}

TEST(IncludeImport, ManyDeliveredDocumentsKeepEveryLinkValid)
{
    // The main document asks for 40 documents, 20 in one delivery and 20
    // one by one, so the tree-table array grows while the tables already
    // read hold links to their tables.
    std::string imports, uses;
    for (int i = 0; i < 40; i++) {
        const std::string n = std::to_string(i);
        // The first 20 imports share the location batch but differ in namespace, the others each
        // have their own. For example i = 5 imports urn:5 from batch, and i = 25 imports urn:25
        // from 25.
        imports += "<xs:import namespace='urn:" + n + "' schemaLocation='" + (i < 20 ? "batch" : n) + "'/>";
        // Each element binds the prefix p itself, so the same text p:T means another type in each
        // of the 40 elements.
        uses += "<xs:element name='e" + n + "' xmlns:p='urn:" + n + "' type='p:T'/>";
    }
    Loader loader;
    auto doc = [](int i) {
        return xsd("targetNamespace='urn:" + std::to_string(i) + "'",
                   "<xs:complexType name='T'><xs:sequence><xs:element name='in'/></xs:sequence></xs:complexType>");
    };
    std::vector<std::string> batch;
    for (int i = 0; i < 20; i++)
        batch.push_back(doc(i));
    loader.byLocation["batch"] = SchemaReading::encoded(batch);
    for (int i = 20; i < 40; i++)
        loader.byLocation[std::to_string(i)] = SchemaReading::encoded({doc(i)});
    LoadedReading r(loader, {xsd("", imports + "<xs:complexType name='M'><xs:sequence>" + uses +
                                         "</xs:sequence></xs:complexType>")});
    ASSERT_EQ(r->result, VORX_OK);
    // The main document, 20 from the batch and 20 delivered singly.
    ASSERT_EQ(r->docs.count, 41u);
    // One request for the batch and 20 for the rest. The request for urn:0 already brings the
    // documents for urn:1 to urn:19, so these must not be asked for again.
    EXPECT_EQ(loader.calls.size(), 21u); // the batch satisfies the first 20 imports
    for (unsigned int i = 0; i < r->docs.count; i++) {
        SCOPED_TRACE(i);
        TreeTable* t = r->docs.treeT[i];
        for (Index g = 0; g < t->count; g++) {
            // The complex types here, T in the delivered documents and M in the main one, have a
            // sequence as child, so there is a nested entry whose table pointer can be compared.
            if (t->tree[g].element == ELEMENT_COMPLEX_TYPE) {
                EXPECT_EQ(t->tree[g].child.treeT, t); // nested entries name their own table
            }
        }
    }
    // The type M has the sequence as child, whose first child is the element e0; the other
    // elements follow along next.
    const TreeTableEntry* use = r->global(0, &TreeTable::typeTbl, "M")->child.entry->child.entry;
    for (int i = 0; i < 40; i++, use = use->next) {
        SCOPED_TRACE(i);
        ASSERT_NE(use, nullptr);
        ASSERT_NE(use->child.treeT, nullptr);
        // A pointer that is merely not null could still lead to the wrong document, so the target
        // namespace of the linked table is compared with the one that element i names.
        EXPECT_EQ(use->child.treeT->globalDefs.targetNsId, r->uriId("urn:" + std::to_string(i)));
        EXPECT_EQ(use->child.entry, globalOf(*use->child.treeT, &TreeTable::typeTbl, "T"));
    }
}

TEST(Resolution, ReferencesAreLinkedToTheirDefinitions)
{
    SchemaReading r(SchemaReading::encoded({xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:element name='head' type='t:T'/>"
        "<xs:element name='member' substitutionGroup='t:head'/>"
        "<xs:complexType name='T'><xs:complexContent><xs:extension base='t:U'><xs:sequence>"
        "  <xs:element ref='t:head'/><xs:group ref='t:G'/><xs:element name='s' type='xs:string'/>"
        "</xs:sequence><xs:attribute ref='t:A'/><xs:attributeGroup ref='t:AG'/></xs:extension></xs:complexContent>"
        "</xs:complexType>"
        "<xs:complexType name='U'/>"
        "<xs:simpleType name='S'><xs:restriction base='xs:int'/></xs:simpleType>"
        "<xs:simpleType name='L'><xs:list itemType='t:S'/></xs:simpleType>"
        "<xs:simpleType name='R'><xs:restriction base='t:S'/></xs:simpleType>"
        "<xs:attribute name='A' type='t:S'/>"
        "<xs:attributeGroup name='AG'/>"
        "<xs:group name='G'><xs:sequence/></xs:group>")}));
    ASSERT_EQ(r.result, VORX_OK);
    TreeTable* t = r.docs.treeT[0];
    // The expectations below show two kinds of link. What an element's type or a ref names is
    // reached through child, and what a base or itemType names through supertype.
    auto type = [&](const char* n) { return r.global(0, &TreeTable::typeTbl, n); };
    EXPECT_EQ(r.global(0, &TreeTable::elemTbl, "head")->child.entry, type("T"));
    EXPECT_EQ(r.global(0, &TreeTable::elemTbl, "head")->child.treeT, t);
    // Two steps down: the child of the type T is complexContent, and its child is the extension.
    TreeTableEntry* extension = type("T")->child.entry->child.entry;
    EXPECT_EQ(extension->supertype.entry, type("U"));
    EXPECT_EQ(extension->supertype.treeT, t);
    // The child of the extension is the sequence, and the child of that is the first particle. The
    // attribute and the attribute group are siblings of the sequence, reached below through next.
    TreeTableEntry* particle = extension->child.entry->child.entry;
    EXPECT_EQ(particle->child.entry, r.global(0, &TreeTable::elemTbl, "head"));
    EXPECT_EQ(particle->next->child.entry, r.global(0, &TreeTable::groupTbl, "G"));
    EXPECT_EQ(particle->next->next->child.entry, nullptr); // a built-in type is not linked
    EXPECT_EQ(extension->child.entry->next->child.entry, r.global(0, &TreeTable::attrTbl, "A"));
    EXPECT_EQ(extension->child.entry->next->next->child.entry, r.global(0, &TreeTable::attrGroupTbl, "AG"));
    EXPECT_EQ(type("L")->child.entry->supertype.entry, type("S"));
    EXPECT_EQ(type("R")->child.entry->supertype.entry, type("S"));
    // S restricts xs:int, a built-in type, so there is no entry in a tree table to link to.
    EXPECT_EQ(type("S")->child.entry->supertype.entry, nullptr);
    EXPECT_EQ(r.global(0, &TreeTable::attrTbl, "A")->child.entry, type("S"));
    // the member is recorded under its head, not linked
    EXPECT_EQ(r.global(0, &TreeTable::elemTbl, "member")->child.entry, nullptr);
    ASSERT_EQ(r.docs.subsTbl.count, 1u);
    const SubtGroupHead& head = r.docs.subsTbl.head[0];
    const SmallIndex u = r.uriId("urn:t");
    // A head is identified by its ids in the string tables and not by a pointer to its entry, so
    // its name has to be looked up there.
    EXPECT_EQ(head.headId.uriId, u);
    EXPECT_EQ(asText(r.schema.uriTable.uri[u].lnTable.ln[head.headId.lnId].lnStr), "head");
    ASSERT_EQ(head.count, 1u);
    EXPECT_EQ(head.substitutes[0].entry, r.global(0, &TreeTable::elemTbl, "member"));
    EXPECT_EQ(head.substitutes[0].treeT, t);
}

TEST(Resolution, SubstitutesAreListedByDocumentThenEntry)
{
    SchemaReading r(SchemaReading::encoded(
        {xsd("targetNamespace='urn:a' xmlns:a='urn:a' xmlns:b='urn:b'",
             "<xs:import namespace='urn:b'/><xs:element name='m1' substitutionGroup='b:h'/>"
             "<xs:element name='m2' substitutionGroup='b:h'/><xs:element name='m3' substitutionGroup='a:m1'/>"),
         xsd("targetNamespace='urn:b' xmlns:b='urn:b'",
             "<xs:element name='h'/><xs:element name='m0' substitutionGroup='b:h'/>")}));
    ASSERT_EQ(r.result, VORX_OK);
    ASSERT_EQ(r.docs.subsTbl.count, 2u);
    // The three members of b:h are m1 and m2 from the first document and m0 from the second. m3
    // substitutes for m1, which is itself a member of b:h, but it is listed under m1 only: the
    // table records direct membership, not the whole chain.
    const SubtGroupHead& h = r.docs.subsTbl.head[0];
    ASSERT_EQ(h.count, 3u);
    EXPECT_EQ(attr(h.substitutes[0].entry, ATTRIBUTE_NAME), "m1");
    EXPECT_EQ(attr(h.substitutes[1].entry, ATTRIBUTE_NAME), "m2");
    EXPECT_EQ(attr(h.substitutes[2].entry, ATTRIBUTE_NAME), "m0");
    // The head h is defined in the same document as m0, while m1 and m2 come from another, so each
    // substitute carries its own table.
    EXPECT_EQ(h.substitutes[2].treeT, r.docs.treeT[1]);
    const SubtGroupHead& m1 = r.docs.subsTbl.head[1];
    ASSERT_EQ(m1.count, 1u);
    EXPECT_EQ(attr(m1.substitutes[0].entry, ATTRIBUTE_NAME), "m3");
}

TEST(Resolution, PrefixesResolveInTheScopeOfTheirElement)
{
    // p is bound to urn:x on one sibling and to urn:y on the next; the
    // default namespace is declared on one element only.
    SchemaReading r(SchemaReading::encoded(
        {xsd("xmlns:p='urn:x'",
             "<xs:import namespace='urn:x'/><xs:import namespace='urn:y'/>"
             "<xs:element name='e1' type='p:T'/>"
             "<xs:element name='e2' xmlns:p='urn:y' type='p:T'/>"
             "<xs:element name='e3' xmlns='urn:y' type='T'/>"
             "<xs:element name='e4' type='p:T'/>"
             "<xs:element name='e5' type='T'/><xs:complexType name='T'/>"),
         xsd("targetNamespace='urn:x'", "<xs:complexType name='T'/>"),
         xsd("targetNamespace='urn:y'", "<xs:complexType name='T'/>")}));
    ASSERT_EQ(r.result, VORX_OK);
    struct Case
    {
        const char* element;
        // An index into the documents as given: 0 has no target namespace, 1 is urn:x and 2 is
        // urn:y. All three define a type T, so a wrongly resolved prefix would still find a type
        // and only the table gives the mistake away.
        unsigned int table; // the document whose T it names
    };
    // e4 follows the two elements with their own declarations and must see the outer binding of p
    // again. e5 has neither a prefix nor a default namespace in scope, so its T is the one without
    // namespace, in the main document itself.
    for (const Case& c : {Case{"e1", 1}, Case{"e2", 2}, Case{"e3", 2}, Case{"e4", 1}, Case{"e5", 0}}) {
        SCOPED_TRACE(c.element);
        const TreeTableEntry* e = r.global(0, &TreeTable::elemTbl, c.element);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->child.treeT, r.docs.treeT[c.table]);
        EXPECT_EQ(e->child.entry, r.global(c.table, &TreeTable::typeTbl, "T"));
    }
}

TEST(Resolution, TypeQNames)
{
    // The wildcard on T is there to bring urn:o into the string tables without importing it. The
    // literal o:T is then refused for the missing import and not because the namespace is unknown.
    SchemaReading r(SchemaReading::encoded(
        {xsd("targetNamespace='urn:t' xmlns:t='urn:t' xmlns:i='urn:i' xmlns:o='urn:o'",
             "<xs:import namespace='urn:i'/>"
             "<xs:complexType name='T'><xs:anyAttribute namespace='urn:o'/></xs:complexType>"
             "<xs:element name='e'/>"),
         xsd("targetNamespace='urn:i'", "<xs:complexType name='I'/>")}));
    ASSERT_EQ(r.result, VORX_OK);
    struct Case
    {
        const char* literal;
        errorCode code;
        const char* uri;
        const char* local;
    };
    const Case cases[] = {
        {"xs:string", VORX_OK, XSD, "string"},
        {"t:T", VORX_OK, "urn:t", "T"},
        {"t:e", VORX_OK, "urn:t", "e"}, // any name of the tables; what it names is the look-up's concern
        {"i:I", VORX_OK, "urn:i", "I"},
        {" \tt:T\n", VORX_OK, "urn:t", "T"}, // white space collapses
        {"t: T", VORX_INVALID_EXI_INPUT, "", ""},
        {"xs:notABuiltInType", VORX_INVALID_EXI_INPUT, "", ""}, // not in the string tables
        {"t:Missing", VORX_INVALID_EXI_INPUT, "", ""},
        {"q:T", VORX_INVALID_EXI_INPUT, "", ""},   // undeclared prefix
        {"o:T", VORX_INVALID_EXI_INPUT, "", ""},   // declared, in the tables, but neither target nor imported
        {"xml:lang", VORX_INVALID_EXI_INPUT, "", ""}, // the XML namespace needs an import too
        {"T", VORX_INVALID_EXI_INPUT, "", ""},     // no default namespace: no namespace, not the target
        {":T", VORX_INVALID_EXI_INPUT, "", ""},
        {"t:", VORX_INVALID_EXI_INPUT, "", ""},
        {"", VORX_INVALID_EXI_INPUT, "", ""},
    };
    // Prefixes are resolved from this element outwards; it declares none itself, so those of the
    // schema element apply.
    const TreeTableEntry* scope = r.global(0, &TreeTable::elemTbl, "e");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        // A modifiable copy, since the characters are passed through a pointer that is not const.
        // For the empty literal the pointer is null and the length 0.
        std::string literal = c.literal;
        // Starts with the largest ids, so that a call which reports success without setting them
        // fails the comparisons below.
        QNameID q{URI_MAX, LN_MAX};
        ASSERT_EQ(getTypeQName(&r.schema, r.docs.treeT[0], scope, String{literal.empty() ? nullptr : &literal[0], literal.size()}, &q),
                  c.code);
        if (c.code != VORX_OK)
            continue;
        EXPECT_EQ(q.uriId, r.uriId(c.uri));
        // Must be fatal: the next line uses this id as an index into the URI table.
        ASSERT_LT(q.uriId, r.schema.uriTable.count);
        EXPECT_EQ(asText(r.schema.uriTable.uri[q.uriId].lnTable.ln[q.lnId].lnStr), c.local);
    }
}

TEST(Resolution, AttributesOfTheXmlNamespace)
{
    const std::string uses = "<xs:attributeGroup name='g'><xs:attribute ref='xml:lang'/></xs:attributeGroup>";
    {
        SchemaReading r(SchemaReading::encoded({xsd("", uses)}));
        EXPECT_EQ(r.result, VORX_INVALID_EXI_INPUT); // no import
    }
    {
        const std::string importsXml = "<xs:import namespace='http://www.w3.org/XML/1998/namespace'/>";
        // The second document has the right target namespace and so satisfies the import, but it
        // defines only space. An import alone does not make the name xml:lang valid.
        SchemaReading r(SchemaReading::encoded(
            {xsd("", importsXml + uses), xsd("targetNamespace='http://www.w3.org/XML/1998/namespace'",
                                             "<xs:attribute name='space'/>")}));
        EXPECT_EQ(r.result, VORX_INVALID_EXI_INPUT); // imported, but lang is defined nowhere
        // The stream comes from shared data that may be absent. The test is skipped from here on
        // in that case, after the checks above have already run.
        const std::vector<unsigned char> xmlXsd = sharedStream("data/xsd/exi/xml.xsd.oob.exi");
        if (xmlXsd.empty())
            GTEST_SKIP() << "shared data absent";
        // The shared stream is already encoded, so only the first document goes through the
        // encoder.
        SchemaReading withXmlXsd({encodeSchemaFixture(xsd("", importsXml + uses)), xmlXsd});
        ASSERT_EQ(withXmlXsd.result, VORX_OK);
        const TreeTableEntry* ref = withXmlXsd.global(0, &TreeTable::attrGroupTbl, "g")->child.entry;
        EXPECT_EQ(ref->child.entry, withXmlXsd.global(1, &TreeTable::attrTbl, "lang"));
    }
}

TEST(Resolution, HostileAndOddDocuments)
{
    const std::string tns = "targetNamespace='urn:t' xmlns:t='urn:t'";
    std::string siblings;
    // Together with the deep text this separates width from depth: 50,000 siblings must be
    // accepted, 10,000 nested levels must end with an error code instead of exhausting the stack.
    for (int i = 0; i < 50000; i++)
        siblings += "<xs:enumeration value='x'/>";
    std::string deep;
    for (int i = 0; i < 10000; i++)
        deep += "<xs:sequence>";
    for (int i = 0; i < 10000; i++)
        deep += "</xs:sequence>";
    struct Case
    {
        const char* what;
        std::string content;
        errorCode code;
    };
    const Case cases[] = {
        {"a type that extends itself",
         "<xs:complexType name='T'><xs:complexContent><xs:extension base='t:T'/></xs:complexContent>"
         "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"two types that derive from each other",
         "<xs:complexType name='T'><xs:complexContent><xs:restriction base='t:U'/></xs:complexContent>"
         "</xs:complexType><xs:complexType name='U'><xs:simpleContent><xs:extension base='t:T'/></xs:simpleContent>"
         "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a list of itself", "<xs:simpleType name='L'><xs:list itemType='t:L'/></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"a restriction of an anonymous restriction of itself",
         "<xs:simpleType name='S'><xs:restriction><xs:simpleType><xs:restriction base='t:S'/></xs:simpleType>"
         "</xs:restriction></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"a group that holds itself",
         "<xs:group name='G'><xs:sequence><xs:choice><xs:group ref='t:G'/></xs:choice></xs:sequence></xs:group>",
         VORX_INVALID_EXI_INPUT},
        {"two groups that hold each other",
         "<xs:group name='G'><xs:sequence><xs:group ref='t:H'/></xs:sequence></xs:group>"
         "<xs:group name='H'><xs:all><xs:group ref='t:G'/></xs:all></xs:group>",
         VORX_INVALID_EXI_INPUT},
        {"an attribute group that holds itself",
         "<xs:attributeGroup name='A'><xs:attributeGroup ref='t:B'/></xs:attributeGroup>"
         "<xs:attributeGroup name='B'><xs:attribute name='x'/><xs:attributeGroup ref='t:A'/></xs:attributeGroup>",
         VORX_INVALID_EXI_INPUT},
        {"an element that substitutes for itself", "<xs:element name='a' substitutionGroup='t:a'/>",
         VORX_INVALID_EXI_INPUT},
        {"a substitution chain that comes back",
         "<xs:element name='a' substitutionGroup='t:b'/><xs:element name='b' substitutionGroup='t:c'/>"
         "<xs:element name='c' substitutionGroup='t:a'/>",
         VORX_INVALID_EXI_INPUT},
        {"a type whose content holds an element of that type",
         "<xs:complexType name='T'><xs:sequence><xs:element name='e' type='t:T' minOccurs='0'/></xs:sequence>"
         "</xs:complexType>",
         VORX_OK},
        {"a group used twice along different ways",
         "<xs:group name='G'><xs:sequence><xs:group ref='t:H'/><xs:group ref='t:I'/></xs:sequence></xs:group>"
         "<xs:group name='H'><xs:sequence><xs:group ref='t:I'/></xs:sequence></xs:group>"
         "<xs:group name='I'><xs:sequence><xs:element name='e'/></xs:sequence></xs:group>",
         VORX_OK},
        {"a group whose element has a type that uses the group",
         "<xs:group name='G'><xs:sequence><xs:element name='e'><xs:complexType><xs:group ref='t:G'/>"
         "</xs:complexType></xs:element></xs:sequence></xs:group>",
         VORX_OK},
        {"a substitution chain", "<xs:element name='a'/><xs:element name='b' substitutionGroup='t:a'/>"
                                 "<xs:element name='c' substitutionGroup='t:b'/>",
         VORX_OK},
        {"a name in no table", "<xs:element name='e' type='t:Missing'/>", VORX_INVALID_EXI_INPUT},
        {"a group defined nowhere", "<xs:complexType name='T'><xs:group ref='t:Missing'/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        // a group's name has no local-name entry and names no type
        {"a type named after a group", "<xs:group name='G'><xs:sequence/></xs:group><xs:element name='e' type='t:G'/>",
         VORX_INVALID_EXI_INPUT},
        {"a name that is no type", "<xs:element name='e' type='t:e'/>", VORX_INVALID_EXI_INPUT},
        {"a ref to a type", "<xs:complexType name='T'><xs:sequence><xs:element ref='t:T'/></xs:sequence>"
                            "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a ref into the XML Schema namespace", "<xs:attributeGroup name='g'><xs:attribute ref='xs:string'/>"
                                                "</xs:attributeGroup>",
         VORX_INVALID_EXI_INPUT},
        {"an undeclared prefix", "<xs:element name='e' type='u:T'/>", VORX_INVALID_EXI_INPUT},
        {"a type and an anonymous type", "<xs:element name='e' type='xs:int'><xs:simpleType/></xs:element>",
         VORX_INVALID_EXI_INPUT},
        {"a type and identity constraints",
         "<xs:element name='e' type='xs:int'><xs:key name='k'><xs:selector xpath='.'/><xs:field xpath='.'/>"
         "</xs:key><xs:keyref name='r' refer='t:k'><xs:selector xpath='.'/><xs:field xpath='.'/></xs:keyref>"
         "</xs:element>",
         VORX_OK},
        {"an include of itself and no loading callback", "<xs:include schemaLocation='self.xsd'/>",
         VORX_INVALID_VORX_CONFIGURATION},
        {"10,000-deep nesting", "<xs:group name='G'>" + deep + "</xs:group>", VORX_OUT_OF_BOUND_BUFFER},
        {"50,000 siblings", "<xs:simpleType name='S'><xs:restriction base='xs:string'>" + siblings +
                                "</xs:restriction></xs:simpleType>",
         VORX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a single document read without a callback. That is why the include of
        // itself ends as a configuration error: the document does not count as the answer to its
        // own include.
        SchemaReading r(SchemaReading::encoded({xsd(tns, c.content)}));
        EXPECT_EQ(r.result, c.code);
        if (c.code != VORX_OK) {
            EXPECT_EQ(r.schema.uriTable.uri, nullptr); // released on failure
        }
    }
}

TEST(Resolution, MarksOfTheCycleSearchAreCleared)
{
    // One group refers to another, and one attribute group to another, so that the search has
    // references to follow in both kinds and would leave marks behind if it did not clear them.
    SchemaReading r(SchemaReading::encoded({xsd(
        "targetNamespace='urn:t' xmlns:t='urn:t'",
        "<xs:group name='G'><xs:sequence><xs:group ref='t:H'/></xs:sequence></xs:group>"
        "<xs:group name='H'><xs:sequence/></xs:group>"
        "<xs:attributeGroup name='A'><xs:attributeGroup ref='t:B'/></xs:attributeGroup>"
        "<xs:attributeGroup name='B'/>")}));
    ASSERT_EQ(r.result, VORX_OK);
    for (Index g = 0; g < r.table(0).count; g++)
        EXPECT_EQ(r.table(0).tree[g].loopDetection, 0u);
}

} // namespace
