/* Grammars generated from schema documents, compared state by state with
 * those an independent conformant processor builds (design/grammar-cases),
 * and the conversion's own cases: flags, types, facets, enumerations and
 * the refusals of hostile or unsupported schemas. */

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "EXISerializer.h"
#include "bitString.h"
#include "contentCommon.h"
#include "generatedSchema.h"
#include "grammarListing.h"
#include "parserHarness.h"
#include "secondLevel.h"
#include "traceReplayer.h"
#include "xmlFixture.h"

namespace {

// Builds grammars from schema texts through GeneratedSchema and checks the result from three
// sides. One side reads the generated tables: states listed as text, simple types, enumerations
// and grammar indexes. The second turns a document or a trace text into events, encodes them
// against the schema, and decodes the bytes again; many cases also pin the exact bytes. The third
// gives refused schemas and compares the error code alone. Most tests wrap a short body in a
// schema element for urn:t, look a global element up by name and follow its grammar from rule 0.
std::string casesDir()
{
    return std::string(VORX_SHARED_DIR) + "/design/grammar-cases";
}

// Reads the whole file in binary mode, so line ends arrive as stored. A path that cannot be opened
// gives an empty string and no error; the callers rely on that, DocBook5 to skip its tests and the
// grammar cases to stop at an empty listing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Collects the names of the .xsd files without their ending, so one name leads to both the schema
// and its .grammar.txt listing. readdir gives entries in no fixed order, hence the sort, which
// keeps the order of the tests the same between runs. A directory that cannot be opened gives an
// empty list.
std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    DIR* d = opendir(casesDir().c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // The length test comes first because n.size() - 4 would wrap around for shorter names
        // such as "." and "..". It also passes over an entry called just ".xsd", which would leave
        // an empty case name.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xsd") == 0)
            names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

/* One block of an expected listing: a label, its flags and state lines,
 * or the label of the block it is the same as. */
struct ExpectedBlock
{
    // Name the block describes, such as quantity or quantity#2; several blocks may carry the same
    // one.
    std::string label;
    // The text from "nillable=" on, compared as a whole with what describeGrammarFlags returns.
    // Empty in a block that only refers to another one.
    std::string flags;
    std::vector<std::string> states;
    // When not empty, flags and states hold nothing and the grammar must match that of the named
    // label instead.
    std::string sameAs;
};

// Splits a listing into blocks. A line is a label, two blanks and the rest: "e  nillable=no
// type-castable=no" opens a block for e, and a following "e  start: 0 EE" becomes its first state.
// "f  same as e" gives a block of its own holding only the reference. Empty lines and those
// starting with # are passed over.
std::vector<ExpectedBlock> parseExpected(const std::string& text)
{
    std::vector<ExpectedBlock> blocks;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The first pair of blanks ends the label, so single blanks later in a state line stay
        // part of the state. A line without such a pair is skipped.
        const size_t sep = line.find("  ");
        if (sep == std::string::npos)
            continue;
        const std::string label = line.substr(0, sep);
        const std::string rest = line.substr(sep + 2);
        // A state line joins the last block only if that block has the same label and is no
        // reference. A flags line or a "same as" line starts a block even under an unchanged
        // label, which keeps two descriptions of one label apart.
        if (blocks.empty() || blocks.back().label != label || !blocks.back().sameAs.empty() ||
            rest.rfind("nillable=", 0) == 0 || rest.rfind("same as ", 0) == 0) {
            blocks.push_back(ExpectedBlock{label, "", {}, ""});
        }
        ExpectedBlock& b = blocks.back();
        // rfind with position 0 can match at the very start only, so these are prefix tests. The 8
        // cut off in the next branch is the length of "same as " with its last blank.
        if (rest.rfind("nillable=", 0) == 0)
            b.flags = rest;
        else if (rest.rfind("same as ", 0) == 0)
            b.sameAs = rest.substr(8);
        else
            b.states.push_back(rest);
    }
    return blocks;
}

/* Labels of the elements met, as the listings give them: the local name,
 * and name#2, name#3 for further grammars of the same name. */
class Labels
{
public:
    // Gives the label of an element met, making one if needed. The first grammar met for quantity
    // is labelled "quantity"; meeting the same name with another grammar gives "quantity#2", and
    // meeting either again returns the label it already has. Numbers therefore depend on the order
    // in which elements are reported, which has to be the order of the listing.
    std::string labelOf(const VORXSchema* schema, const ReachedElement& r)
    {
        const std::string local = localName(schema, r.qname);
        // Both the grammar and the local name must match. Elements of different names may share
        // the grammar of one named type, and each of them needs a label of its own.
        for (const auto& [label, grammar] : byLabel_) {
            if (grammar == r.grammar && baseName(label) == local)
                return label;
        }
        // Counts the grammars already known under this local name. With none the bare name is
        // used, with one the new label ends in #2. No label is ever removed from the map, so a
        // number is not given out twice.
        int n = 0;
        for (const auto& [label, grammar] : byLabel_)
            n += baseName(label) == local ? 1 : 0;
        const std::string label = n == 0 ? local : local + "#" + std::to_string(n + 1);
        byLabel_[label] = r.grammar;
        return label;
    }
    // Looks a label up exactly, suffix included. On a miss the caller's grammar is left as it was
    // and false is returned.
    bool find(const std::string& label, Index* grammar) const
    {
        auto it = byLabel_.find(label);
        if (it == byLabel_.end())
            return false;
        *grammar = it->second;
        return true;
    }
    // Enters a global element under the label the listing uses; an entry of the same label would
    // be replaced. The test calls it only after find has failed.
    void add(const std::string& label, Index grammar) { byLabel_[label] = grammar; }

private:
    // Cuts a label at its #. An XML name cannot hold that character, so the cut finds only the
    // suffix made by labelOf; without one, find gives npos and substr returns the whole label.
    static std::string baseName(const std::string& label) { return label.substr(0, label.find('#')); }
    // Reads the local name through the URI and local-name indexes of the qname. The string is
    // built from pointer and length, without relying on a terminating zero.
    static std::string localName(const VORXSchema* schema, QNameID q)
    {
        const String& s = schema->uriTable.uri[q.uriId].lnTable.ln[q.lnId].lnStr;
        return std::string(s.str, s.length);
    }
    // From label to grammar index. One grammar can stand under several labels, a label has one
    // grammar.
    std::map<std::string, Index> byLabel_;
};

// The parameter is a case name without its .xsd ending, or "absent" when no cases were found.
class GrammarCase : public ::testing::TestWithParam<std::string>
{
};

/* The listing marks the content state of anyType as a content state, where
 * this system takes rule 1 as the content index of EXI 1.0 §8.5.4.4.1 (the
 * first rule without AT productions); the conformance streams of the
 * complex ur-type (complexUrType-06) are written with that index, so only
 * the marks differ, not the events or their codes. */
bool marksDifferOnly(const std::string& caseName)
{
    // Names the one case whose listing is compared without the content marks; its event codes and
    // target states are still compared in full.
    return caseName == "27-anytype-element";
}

// Works on its own copy of the lines, so the caller's listing keeps its marks. " (tag)" is 6
// characters with its leading blank: "s1 (tag): 0 EE" becomes "s1: 0 EE". Lines without the mark
// are returned as they are.
std::vector<std::string> withoutTagMarks(std::vector<std::string> lines)
{
    for (std::string& l : lines) {
        const size_t at = l.find(" (tag)");
        if (at != std::string::npos)
            l.erase(at, 6);
    }
    return lines;
}

// Goes through the blocks in listing order. Each block finds its grammar by label, lists the
// states, and enters the child elements met on the way into the labels. A block for a local
// element can therefore be resolved only after the block of an element that holds it.
TEST_P(GrammarCase, StatesMatchTheIndependentProcessor)
{
    const std::string name = GetParam();
    // The placeholder from grammarCaseParams: the run shows a skipped test that names the
    // directory it looked in, where it would otherwise show nothing.
    if (name == "absent")
        GTEST_SKIP() << "grammar cases not found in " << casesDir();
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({readFile(casesDir() + "/" + name + ".xsd")}), VORX_OK);
    VORXSchema* schema = gen.get();
    const std::vector<ExpectedBlock> blocks = parseExpected(readFile(casesDir() + "/" + name + ".grammar.txt"));
    // Without this the loop below would have nothing to compare and the test would pass on an
    // empty or unreadable listing.
    ASSERT_FALSE(blocks.empty());

    Labels labels;
    for (const ExpectedBlock& b : blocks) {
        SCOPED_TRACE(b.label);
        Index grammar = INDEX_MAX;
        // A label not seen so far can only be a global element, because local ones were entered
        // while their parents were described. The case schemas may have the target namespace urn:t
        // or none, so both are tried, in that order.
        if (!labels.find(b.label, &grammar)) {
            grammar = globalElementGrammar(schema, "urn:t", b.label);
            if (grammar == INDEX_MAX)
                grammar = globalElementGrammar(schema, "", b.label);
            ASSERT_NE(grammar, INDEX_MAX) << "no element " << b.label;
            labels.add(b.label, grammar);
        }
        std::vector<ReachedElement> reached;
        const std::vector<std::string> states = describeGrammarStates(schema, grammar, &reached);
        // Every element met is entered before anything is compared, also for a "same as" block, so
        // later blocks find their labels and the numbering follows the order of reporting.
        for (const ReachedElement& r : reached)
            labels.labelOf(schema, r);
        // A reference block is checked by describing both grammars and comparing the texts. The
        // two indexes may differ: equal content is asked for, not one shared grammar.
        if (!b.sameAs.empty()) {
            Index other = INDEX_MAX;
            ASSERT_TRUE(labels.find(b.sameAs, &other)) << b.sameAs;
            EXPECT_EQ(describeGrammarFlags(schema, grammar), describeGrammarFlags(schema, other));
            EXPECT_EQ(states, describeGrammarStates(schema, other));
            continue;
        }
        EXPECT_EQ(describeGrammarFlags(schema, grammar), b.flags);
        if (marksDifferOnly(name))
            EXPECT_EQ(withoutTagMarks(states), withoutTagMarks(b.states));
        else
            EXPECT_EQ(states, b.states);
    }
}

// An empty list would create no test at all, and a run without the case files would look complete.
// The placeholder keeps one visible test that skips itself.
std::vector<std::string> grammarCaseParams()
{
    std::vector<std::string> names = caseNames();
    if (names.empty())
        names.push_back("absent");
    return names;
}

// GoogleTest takes only letters, digits and underscores in a test name, so "27-anytype-element"
// becomes "27_anytype_element". The cast matters because isalnum is undefined for negative char
// values. Two file names that differ only in such characters would collide here, and GoogleTest
// refuses duplicate names.
std::string caseTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string out;
    for (char c : info.param)
        out += std::isalnum((unsigned char)c) ? c : '_';
    return out;
}

// The directory is read while GoogleTest registers its tests, before any of them runs, so the list
// of cases is fixed for the run.
INSTANTIATE_TEST_SUITE_P(DesignCases, GrammarCase, ::testing::ValuesIn(grammarCaseParams()), caseTestName);

} // namespace

/* ------------------------------------------------------------------ */
/* Typed values through schema-informed streams: the generated types code
 * each value in its EXI representation, and decoding gives it back in
 * canonical form. */

namespace {

// One schema that reaches many value representations. Small runs from -3 to 7, 11 values, and fits
// an n-bit integer; Count has only a lower bound, above -1, and so starts at 0; Warm has no
// enumeration of its own and takes the three colours of its base. bin and hex are optional because
// each pass of the test leaves one of them out. Derived extends Base so that an element declared
// as Base can carry xsi:type, and opt is nillable.
const char* const TYPED_SCHEMA = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t"
           targetNamespace="urn:t" elementFormDefault="qualified">
  <xs:simpleType name="Small"><xs:restriction base="xs:int">
    <xs:minInclusive value="-3"/><xs:maxExclusive value="8"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Count"><xs:restriction base="xs:integer">
    <xs:minExclusive value="-1"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Colour"><xs:restriction base="xs:token">
    <xs:enumeration value="red"/><xs:enumeration value="green"/><xs:enumeration value="blue"/>
  </xs:restriction></xs:simpleType>
  <xs:simpleType name="Warm"><xs:restriction base="t:Colour"><xs:maxLength value="5"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Ints"><xs:list itemType="xs:int"/></xs:simpleType>
  <xs:simpleType name="Level"><xs:restriction base="xs:unsignedInt">
    <xs:enumeration value="3"/><xs:enumeration value="70000"/><xs:enumeration value="7"/>
  </xs:restriction></xs:simpleType>
  <xs:complexType name="Base"><xs:sequence><xs:element name="v" type="xs:string"/></xs:sequence></xs:complexType>
  <xs:complexType name="Derived"><xs:complexContent><xs:extension base="t:Base">
    <xs:sequence><xs:element name="w" type="t:Small"/></xs:sequence>
    <xs:attribute name="at" type="xs:date"/></xs:extension></xs:complexContent></xs:complexType>
  <xs:element name="root">
    <xs:complexType><xs:sequence>
      <xs:element name="small" type="t:Small" maxOccurs="unbounded"/>
      <xs:element name="count" type="t:Count"/>
      <xs:element name="colour" type="t:Colour"/>
      <xs:element name="warm" type="t:Warm"/>
      <xs:element name="ints" type="t:Ints"/>
      <xs:element name="level" type="t:Level" maxOccurs="2"/>
      <xs:element name="dec" type="xs:decimal"/>
      <xs:element name="flt" type="xs:double"/>
      <xs:element name="when" type="xs:dateTime"/>
      <xs:element name="day" type="xs:gMonthDay"/>
      <xs:element name="bin" type="xs:base64Binary" minOccurs="0"/>
      <xs:element name="hex" type="xs:hexBinary" minOccurs="0"/>
      <xs:element name="qn" type="xs:QName"/>
      <xs:element name="flag" type="xs:boolean"/>
      <xs:element name="base" type="t:Base" maxOccurs="2"/>
      <xs:element name="opt" type="xs:int" nillable="true"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>)";

// The decoded text is compared with this text, so each value is written the way the decoder gives
// it back. -3 and 7 are the two ends of Small, 70000 and 7 are the second and third values of
// Level, and 2147483647 is the largest xs:int. The second base element and opt bring xsi:type and
// xsi:nil, which strict mode admits only for types with named sub-types and for nillable elements.
const char* const TYPED_DOCUMENT = R"(<t:root xmlns:t="urn:t" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<t:small>-3</t:small><t:small>7</t:small>
<t:count>0</t:count>
<t:colour>blue</t:colour>
<t:warm>green</t:warm>
<t:ints>1 -2 2147483647</t:ints>
<t:level>70000</t:level><t:level>7</t:level>
<t:dec>-123.456</t:dec>
<t:flt>-1E-120</t:flt>
<t:when>2009-04-01T12:34:56.05Z</t:when>
<t:day>--07-15+12:34</t:day>
<t:bin>U2FtcGxlIHZhbHVlLg==</t:bin>
<t:hex>075BCD15</t:hex>
<t:qn>t:root</t:qn>
<t:flag>true</t:flag>
<t:base><t:v>plain</t:v></t:base>
<t:base xsi:type="t:Derived" at="2010-04-29"><t:v>x</t:v><t:w>5</t:w></t:base>
<t:opt xsi:nil="true"/>
</t:root>)";

struct TypedOptions
{
    const char* name;
    // Bits for the enumOpt field of the options; 0 is bit-packed and not strict.
    unsigned char enumOpt;
};

class TypedRoundTrip : public ::testing::TestWithParam<TypedOptions>
{
};

/* The events of an XML text as a stream without Preserve.prefixes gives
 * them back: no NS events and no prefixes. */
std::vector<TraceEvent> eventsWithoutPrefixes(const char* xml)
{
    // EXPECT_TRUE is used since GoogleTest's ASSERT macros return without a value and do not fit a
    // function that returns a vector. After a parse error the test is marked as failed, and the
    // events read up to then are still returned.
    std::vector<TraceEvent> parsed, events;
    std::string error;
    EXPECT_TRUE(xmlToTrace(xml, parsed, &error)) << error;
    // Taken by value because the prefix is cleared on the copy. The decoder's events carry no
    // prefixes either, so the two lists can be compared whole.
    for (TraceEvent ev : parsed) {
        if (ev.kind == TraceKind::NS)
            continue;
        ev.prefix.clear();
        events.push_back(ev);
    }
    return events;
}

/* Encodes the events against the schema and decodes them back; given
 * `want`, the stream must be those bytes. */
void expectRoundTrip(VORXSchema* schema, const std::vector<TraceEvent>& events, const EXIOptions& opts,
                     BinaryForm form, const std::vector<unsigned char>* want = nullptr)
{
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
    // with its next case. SCOPED_TRACE in the callers tells which case a failure belongs to.
    std::vector<unsigned char> bytes;
    std::string message;
    ASSERT_EQ(replayTrace(events, opts, schema, form, bytes, false, &message), VORX_OK) << message;
    if (want != nullptr) {
        // A mismatch here does not stop the helper, so the decoder is still checked after the
        // encoder has failed.
        EXPECT_EQ(bytes, *want);
    }
    DecodeSetup setup(opts);
    setup.schema = schema;
    setup.binaryForm = form;
    // Given the expected bytes, the decoder reads those and not the encoder's output. An error
    // made alike by both directions would survive a plain round trip, but not this.
    const DecodeOutcome out = decodeStream(want != nullptr ? *want : bytes, setup);
    // The result for a stream read to its end is VORX_PARSING_COMPLETE, so a decoder that stops
    // early with some other code fails here before the events are compared.
    ASSERT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
    EXPECT_EQ(out.events, events);
}

// Encodes and decodes the typed document once for each of the two binary forms under the options
// of the parameter. The schema is generated once and shared by both passes, while the event list
// is copied anew for each.
TEST_P(TypedRoundTrip, ValuesComeBackInCanonicalForm)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({TYPED_SCHEMA}), VORX_OK);
    std::vector<TraceEvent> events = eventsWithoutPrefixes(TYPED_DOCUMENT);
    // xsi:type as {uri}local.
    for (TraceEvent& ev : events) {
        // With the prefixes gone nothing could resolve t:Derived, so the type is named by its URI.
        // The test on kind and local name keeps the change to this attribute; the text t:root of
        // the qn element stays as it is.
        if (ev.kind == TraceKind::AT && ev.local == "type" && ev.value == "t:Derived")
            ev.value = "{urn:t}Derived";
    }

    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.enumOpt = GetParam().enumOpt;
    for (BinaryForm form : {BinaryForm::BASE64, BinaryForm::HEX}) {
        SCOPED_TRACE(form == BinaryForm::BASE64 ? "base64" : "hex");
        // One binary element is read in the other form: give it its own.
        std::vector<TraceEvent> doc = events;
        // The bound i + 1 < size avoids the subtraction on an unsigned size. In the base64 pass
        // the hex element is taken out, in the hex pass the bin element.
        for (size_t i = 0; i + 1 < doc.size(); i++) {
            const bool other = doc[i].kind == TraceKind::SE &&
                               doc[i].local == (form == BinaryForm::BASE64 ? "hex" : "bin");
            if (other) {
                // Removes three events: the start of the element, its characters and its end. The
                // loop must stop right after, since the index no longer matches the shortened
                // list, and there is only one such element to find.
                doc.erase(doc.begin() + (long)i, doc.begin() + (long)i + 3);
                break;
            }
        }
        expectRoundTrip(gen.get(), doc, opts, form);
    }
}

// The name in each entry becomes the last part of the test name, so a failure says which option
// set it came from.
INSTANTIATE_TEST_SUITE_P(Options, TypedRoundTrip,
                         ::testing::Values(TypedOptions{"bitpacked", 0}, TypedOptions{"bytealigned", ENUM_OPT_BYTE_ALIGNMENT},
                                           TypedOptions{"strict", ENUM_OPT_STRICT}),
                         [](const ::testing::TestParamInfo<TypedOptions>& info) { return info.param.name; });

} // namespace

/* ------------------------------------------------------------------ */
/* Simple types: facets, narrowing and enumerations as the codec reads
 * them, and the refusals. */

namespace {

// Wraps definitions in a schema for urn:t, with xs for XML Schema and t for the target namespace.
// No elementFormDefault is given, so local elements are in no namespace unless they ask for one;
// the listings below show them as SE(y), and global ones found through a reference as SE(urn:t g).
std::string schemaWith(const std::string& body)
{
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t" targetNamespace="urn:t">)" + body +
           "</xs:schema>";
}

/* The simple type of a global element's CH production. */
const SimpleType* typeOfElement(VORXSchema* schema, const char* local, Index* typeId = nullptr)
{
    // Follows a global element to the first rule of its grammar and looks there for the typed
    // character production. Returns null if the element is unknown or rule 0 has no CH, as with
    // element-only content. typeId is written only on success. The pointer leads into the schema's
    // own table and is good only as long as that schema.
    const Index g = globalElementGrammar(schema, "urn:t", local);
    if (g == INDEX_MAX)
        return nullptr;
    const GrammarRule& r0 = schema->grammarTable.grammar[g].rule[0];
    for (Index i = 0; i < r0.pCount; i++) {
        // The production's content field is packed, so the event has to be taken out with the
        // macro before it is compared. For a CH production typeId is an index into the simple
        // types.
        if (GET_PROD_EXI_EVENT(r0.production[i].content) == EVENT_CH) {
            if (typeId)
                *typeId = r0.production[i].typeId;
            return &schema->simpleTypeTable.sType[r0.production[i].typeId];
        }
    }
    return nullptr;
}

struct FacetCase
{
    const char* name;
    // Facets as XML text, placed inside an xs:restriction element whose base attribute is the next
    // field.
    const char* restriction; // the content of an xs:restriction of base
    const char* base;
    // The representation the type must end with, after all of its bounds, its own and the
    // inherited ones, have been taken together.
    EXIType valueType;
    int64_t min, max; // inclusive bounds the type ends with (when n-bit)
};

// The cases sit on both sides of the 4096-value limit for n-bit integers. 0 to 4095 is 4096 values
// and fits; 0 to 4096 is 4097 and becomes an unsigned integer. Above -2 and below 4000 is -1 to
// 3999, 4001 values, and fits; -1 to 4095 is 4097 with a negative minimum and so stays a signed
// integer. Pos is 1 to 20, and a new minimum of -5 takes the place of 1, giving -5 to 20. Bounds
// of 0, 0 mark cases where no range is compared.
const FacetCase FACET_CASES[] = {
    {"nbit4096", "<xs:minInclusive value='0'/><xs:maxInclusive value='4095'/>", "xs:integer",
     VALUE_TYPE_SMALL_INTEGER, 0, 4095},
    {"unsigned4097", "<xs:minInclusive value='0'/><xs:maxInclusive value='4096'/>", "xs:integer",
     VALUE_TYPE_NON_NEGATIVE_INT, 0, 4096},
    {"exclusiveBecomesInclusive", "<xs:minExclusive value='-1'/><xs:maxExclusive value='4096'/>", "xs:integer",
     VALUE_TYPE_SMALL_INTEGER, 0, 4095},
    {"exclusiveNegative", "<xs:minExclusive value='-2'/><xs:maxExclusive value='4000'/>", "xs:integer",
     VALUE_TYPE_SMALL_INTEGER, -1, 3999},
    {"tooWideStaysInteger", "<xs:minExclusive value='-2'/><xs:maxExclusive value='4096'/>", "xs:integer",
     VALUE_TYPE_INTEGER, -1, 4095},
    {"maxOnly", "<xs:maxInclusive value='10'/>", "xs:integer", VALUE_TYPE_INTEGER, 0, 10},
    {"inheritedMin", "<xs:maxInclusive value='100'/>", "xs:unsignedShort", VALUE_TYPE_SMALL_INTEGER, 0, 100},
    {"newBoundReplacesOld", "<xs:minInclusive value='-5'/>", "t:Pos", VALUE_TYPE_SMALL_INTEGER, -5, 20},
    {"whole64BitRange", "<xs:minInclusive value='0'/><xs:maxInclusive value='9223372036854775807'/>", "xs:integer",
     VALUE_TYPE_NON_NEGATIVE_INT, 0, INT64_MAX},
    {"boundsOfOtherTypesIgnored", "<xs:minInclusive value='.5'/><xs:maxInclusive value='INF'/>", "xs:float",
     VALUE_TYPE_FLOAT, 0, 0},
    {"boundBeyond64BitsOpen", "<xs:maxInclusive value='99999999999999999999'/>", "xs:nonNegativeInteger",
     VALUE_TYPE_NON_NEGATIVE_INT, 0, 0},
};

// The parameter is one row of FACET_CASES, and its name becomes the last part of the test name.
class Facets : public ::testing::TestWithParam<FacetCase>
{
};

TEST_P(Facets, GiveTheRepresentationOfEXI)
{
    const FacetCase& c = GetParam();
    GeneratedSchema gen;
    // Pos is defined in every case though only one uses it; defining a type that no element refers
    // to does no harm to the others. The restriction under test is anonymous and belongs to
    // element e.
    const std::string xsd = schemaWith(
        std::string("<xs:simpleType name='Pos'><xs:restriction base='xs:integer'><xs:minExclusive value='0'/>"
                    "<xs:maxInclusive value='20'/></xs:restriction></xs:simpleType>"
                    "<xs:element name='e'><xs:simpleType><xs:restriction base='") +
        c.base + "'>" + c.restriction + "</xs:restriction></xs:simpleType></xs:element>");
    ASSERT_EQ(gen.generateFromXsd({xsd}), VORX_OK);
    const SimpleType* t = typeOfElement(gen.get(), "e");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GET_EXI_TYPE(t->content), c.valueType);
    // Only these two representations depend on recorded bounds. For INTEGER and FLOAT the min and
    // max of the row are not looked at.
    if (c.valueType == VALUE_TYPE_SMALL_INTEGER || c.valueType == VALUE_TYPE_NON_NEGATIVE_INT) {
        int64_t lo = 0, hi = 0;
        ASSERT_TRUE(HAS_TYPE_FACET(t->content, TYPE_FACET_MIN_INCLUSIVE));
        // Exclusive bounds have to be turned into inclusive ones during the conversion: above -1
        // is recorded as 0 or more. A type that still carried an exclusive flag would have its
        // bounds read one off.
        EXPECT_FALSE(HAS_TYPE_FACET(t->content, TYPE_FACET_MIN_EXCLUSIVE | TYPE_FACET_MAX_EXCLUSIVE));
        // A maximum is not required: xs:nonNegativeInteger with a bound of twenty nines keeps its
        // minimum but has no recorded maximum, and the range is then not asked for.
        if (HAS_TYPE_FACET(t->content, TYPE_FACET_MAX_INCLUSIVE)) {
            ASSERT_TRUE(integerTypeRange(t, &lo, &hi));
            EXPECT_EQ(lo, c.min);
            EXPECT_EQ(hi, c.max);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Facets, ::testing::ValuesIn(FACET_CASES),
                         [](const ::testing::TestParamInfo<FacetCase>& info) { return info.param.name; });

// Checks how two digit facets share one field: totalDigits in the upper 16 bits, fractionDigits in
// the lower 16. D sets 5 and 2, the restriction of D changes the first to 4, so the field ends as
// 0x00040002. Neither number may pass 65535 with this layout, which the refusal cases test.
TEST(SimpleTypes, DigitsShareTheLengthField)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:simpleType name='D'><xs:restriction base='xs:decimal'><xs:totalDigits value='5'/>"
                  "<xs:fractionDigits value='2'/></xs:restriction></xs:simpleType>"
                  "<xs:element name='e'><xs:simpleType><xs:restriction base='t:D'><xs:totalDigits value='4'/>"
                  "</xs:restriction></xs:simpleType></xs:element>")}),
              VORX_OK);
    const SimpleType* t = typeOfElement(gen.get(), "e");
    ASSERT_NE(t, nullptr);
    // The new totalDigits replaces the inherited one; fractionDigits stays.
    EXPECT_EQ(t->length, (4u << 16) | 2u);
}

// Four enumerated types: e names E directly, f restricts E anonymously with one more facet, u has
// integer values beside an upper bound, and q enumerates a QName. The type ids are collected
// first, because enumTable is searched by type id and not by element.
TEST(SimpleTypes, EnumerationsAreKeptInDocumentOrderAndInherited)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:simpleType name='E'><xs:restriction base='xs:string'><xs:maxLength value='5'/>"
                  "<xs:enumeration value='b'/><xs:enumeration value='a'/></xs:restriction></xs:simpleType>"
                  "<xs:element name='e' type='t:E'/>"
                  "<xs:element name='f'><xs:simpleType><xs:restriction base='t:E'><xs:minLength value='1'/>"
                  "</xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='u'><xs:simpleType><xs:restriction base='xs:unsignedInt'>"
                  "<xs:maxInclusive value='10'/><xs:enumeration value='7'/><xs:enumeration value='3'/>"
                  "</xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='q'><xs:simpleType><xs:restriction base='xs:QName'>"
                  "<xs:enumeration value='t:e'/></xs:restriction></xs:simpleType></xs:element>")}),
              VORX_OK);
    VORXSchema* s = gen.get();
    // Filled by typeOfElement. The start value 0 is never used as an answer, since the ASSERTs end
    // the test if a lookup fails.
    Index e = 0, f = 0, u = 0, q = 0;
    ASSERT_NE(typeOfElement(s, "e", &e), nullptr);
    ASSERT_NE(typeOfElement(s, "f", &f), nullptr);
    ASSERT_NE(typeOfElement(s, "u", &u), nullptr);
    const SimpleType* qt = typeOfElement(s, "q", &q);
    ASSERT_NE(qt, nullptr);
    // Sorted by type id for the codec's binary search.
    for (Index i = 1; i < s->enumTable.count; i++)
        EXPECT_LT(s->enumTable.enumDef[i - 1].typeId, s->enumTable.enumDef[i].typeId);
    // A plain search for the definition of one type. Null means the type has no enumeration in the
    // table, which is the expected answer for q below.
    auto find = [&](Index typeId) -> const EnumDefinition* {
        for (Index i = 0; i < s->enumTable.count; i++)
            if (s->enumTable.enumDef[i].typeId == typeId)
                return &s->enumTable.enumDef[i];
        return nullptr;
    };
    // f states no values of its own, yet it must have an entry under its own type id with both
    // values of E, since the lookup goes by the id of the type in use and not by its base.
    for (Index id : {e, f}) {
        const EnumDefinition* d = find(id);
        ASSERT_NE(d, nullptr) << id;
        ASSERT_EQ(d->count, 2u);
        // values is untyped and has to be cast to suit the type: strings here, 64-bit integers for
        // u further down. "b" before "a" shows that the order of the document is kept.
        const String* v = static_cast<const String*>(d->values);
        EXPECT_EQ(std::string(v[0].str, v[0].length), "b");
        EXPECT_EQ(std::string(v[1].str, v[1].length), "a");
        EXPECT_TRUE(HAS_TYPE_FACET(s->simpleTypeTable.sType[id].content, TYPE_FACET_ENUMERATION));
    }
    const EnumDefinition* ud = find(u);
    ASSERT_NE(ud, nullptr);
    // Not narrowed to an n-bit integer: the position codes the value.
    EXPECT_EQ(GET_EXI_TYPE(s->simpleTypeTable.sType[u].content), VALUE_TYPE_NON_NEGATIVE_INT);
    // 7 was written before 3, so it has position 0. Sorting the values would change the position
    // of each and with it the coded bits.
    EXPECT_EQ(static_cast<const int64_t*>(ud->values)[0], 7);
    // QName values keep their own representation (EXI 1.0 §7.2).
    EXPECT_EQ(find(q), nullptr);
    EXPECT_FALSE(HAS_TYPE_FACET(qt->content, TYPE_FACET_ENUMERATION));
}

// Element e restricts a named list with a length and an enumeration, element i builds a list from
// an inline item type. In both, the length field of a list type holds the id of its item type. The
// facet xs:length of 3 must not overwrite it, so 29 is still expected for e.
TEST(SimpleTypes, ListsKeepTheirItemTypeUnderRestriction)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType>"
                  "<xs:element name='e'><xs:simpleType><xs:restriction base='t:L'><xs:length value='3'/>"
                  "<xs:enumeration value='1 2 3'/></xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='i'><xs:simpleType><xs:list><xs:simpleType><xs:restriction base='xs:string'/>"
                  "</xs:simpleType></xs:list></xs:simpleType></xs:element>")}),
              VORX_OK);
    const SimpleType* e = typeOfElement(gen.get(), "e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GET_EXI_TYPE(e->content), VALUE_TYPE_LIST);
    EXPECT_EQ(e->length, 29u); // int
    EXPECT_FALSE(HAS_TYPE_FACET(e->content, TYPE_FACET_ENUMERATION));
    Index listId = 0;
    // The id of the list type itself is needed as well, to say where its item type must be.
    const SimpleType* i = typeOfElement(gen.get(), "i", &listId);
    ASSERT_NE(i, nullptr);
    // The inline item type is appended first.
    EXPECT_EQ(i->length, listId - 1);
}

struct RefusalCase
{
    const char* name;
    // Definitions placed inside the schema element by schemaWith, complete enough that only the
    // tested rule is broken.
    const char* body;
    // Tells the kinds of refusal apart: input that is wrong, a number beyond a limit, or a feature
    // that is not built.
    errorCode expected;
};

// Where a limit is tested, the value lies beyond 65535: 65536 for totalDigits, which has 16 bits
// of the length field, and 70000 for maxOccurs. The enumerated values fail on content: G is no hex
// digit, 1.5x is no float and month 13 does not exist. The complex-type cases define a base B and
// a type S whose derivation from it is not allowed.
const RefusalCase REFUSAL_CASES[] = {
    {"minAboveMax",
     "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:int'><xs:minInclusive value='5'/>"
     "<xs:maxInclusive value='4'/></xs:restriction></xs:simpleType></xs:element>",
     VORX_INVALID_EXI_INPUT},
    {"digitsBeyondTheirField",
     "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:decimal'><xs:totalDigits value='65536'/>"
     "</xs:restriction></xs:simpleType></xs:element>",
     VORX_OUT_OF_BOUND_BUFFER},
    {"whiteSpace",
     "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:string'><xs:whiteSpace value='collapse'/>"
     "</xs:restriction></xs:simpleType></xs:element>",
     VORX_NOT_IMPLEMENTED_YET},
    {"enumeratedHexThatIsNoHex",
     "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:hexBinary'><xs:enumeration value='0G'/>"
     "</xs:restriction></xs:simpleType></xs:element>",
     VORX_INVALID_EXI_INPUT},
    {"enumeratedFloatThatIsNoFloat",
     "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:float'><xs:enumeration value='1.5x'/>"
     "</xs:restriction></xs:simpleType></xs:element>",
     VORX_INVALID_EXI_INPUT},
    {"enumeratedDateThatIsNoDate",
     "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:date'><xs:enumeration value='2024-13-01'/>"
     "</xs:restriction></xs:simpleType></xs:element>",
     VORX_INVALID_EXI_INPUT},
    {"occurrencesBeyondBound",
     "<xs:element name='e'><xs:complexType><xs:sequence><xs:element name='a' maxOccurs='70000'/>"
     "</xs:sequence></xs:complexType></xs:element>",
     VORX_OUT_OF_BOUND_BUFFER},
    {"negativeMinOccurs",
     "<xs:element name='e'><xs:complexType><xs:sequence><xs:element name='a' minOccurs='-1'/>"
     "</xs:sequence></xs:complexType></xs:element>",
     VORX_INVALID_EXI_INPUT},
    // Invalid schemas (XML Schema Structures §3.4.3, clause 2): simple
    // content restricted from a base whose content is not mixed, not
    // emptiable, or without a simple type of its own; simple content
    // extending the ur-type.
    {"simpleContentRestrictionOfElementOnlyBase",
     "<xs:complexType name='B'><xs:sequence><xs:element name='x' minOccurs='0'/></xs:sequence></xs:complexType>"
     "<xs:complexType name='S'><xs:simpleContent><xs:restriction base='t:B'><xs:simpleType>"
     "<xs:restriction base='xs:string'/></xs:simpleType></xs:restriction></xs:simpleContent></xs:complexType>",
     VORX_INVALID_EXI_INPUT},
    {"simpleContentRestrictionOfRequiredContent",
     "<xs:complexType name='B' mixed='true'><xs:sequence><xs:element name='x'/><xs:choice minOccurs='0'>"
     "<xs:element name='y'/></xs:choice></xs:sequence></xs:complexType>"
     "<xs:complexType name='S'><xs:simpleContent><xs:restriction base='t:B'><xs:simpleType>"
     "<xs:restriction base='xs:string'/></xs:simpleType></xs:restriction></xs:simpleContent></xs:complexType>",
     VORX_INVALID_EXI_INPUT},
    {"simpleContentRestrictionOfMixedBaseWithoutType",
     "<xs:complexType name='B' mixed='true'><xs:sequence><xs:element name='x' minOccurs='0'/></xs:sequence>"
     "</xs:complexType><xs:complexType name='S'><xs:simpleContent><xs:restriction base='t:B'>"
     "<xs:maxLength value='3'/></xs:restriction></xs:simpleContent></xs:complexType>",
     VORX_INVALID_EXI_INPUT},
    {"simpleContentExtensionOfAnyType",
     "<xs:complexType name='S'><xs:simpleContent><xs:extension base='xs:anyType'/></xs:simpleContent>"
     "</xs:complexType>",
     VORX_INVALID_EXI_INPUT},
    {"complexContentExtensionOfSimpleType",
     "<xs:complexType name='S'><xs:complexContent><xs:extension base='xs:string'/></xs:complexContent>"
     "</xs:complexType>",
     VORX_INVALID_EXI_INPUT},
    {"listOfLists",
     "<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType>"
     "<xs:element name='e'><xs:simpleType><xs:list itemType='t:L'/></xs:simpleType></xs:element>",
     VORX_INVALID_EXI_INPUT},
};

class Refusals : public ::testing::TestWithParam<RefusalCase>
{
};

// Each case has its own GeneratedSchema, so what one refused schema built before it failed cannot
// reach the next case.
TEST_P(Refusals, AreReportedAndLeaveNothingBehind)
{
    GeneratedSchema gen;
    EXPECT_EQ(gen.generateFromXsd({schemaWith(GetParam().body)}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(REFUSAL_CASES),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

/* Every shape the conversion refuses, by what it is: valid XML Schema that
 * vorx does not build (README, "What vorx does not do") keeps its own code;
 * a document that breaks XML Schema's rules gets VORX_INVALID_EXI_INPUT, as
 * an unresolved reference does; VORX_UNEXPECTED_ERROR is for none of them. */
TEST(SchemaShapes, RefusedWithTheCodeOfWhatTheyAre)
{
    // Twenty nines lie above both the signed and the unsigned 64-bit maximum, which begin at 9.2
    // and 18.4 times ten to the 18th, so the value fits neither integer kind.
    const std::string digits20 = "99999999999999999999";
    /* A second document that puts "foo" among the XML Schema namespace's
     * local names without defining a type of that name. */
    const std::string xsNamespaceDocument =
        R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/2001/XMLSchema")"
        R"( elementFormDefault="qualified"><xs:element name="bar"><xs:complexType><xs:sequence>)"
        R"(<xs:element name="foo"/></xs:sequence></xs:complexType></xs:element></xs:schema>)";
    /* A simple content restricting a mixed base whose content is a chain
     * of groups, each using the next twice: the question whether that
     * content is emptiable has 2^40 paths. */
    std::string doubledGroups =
        "<xs:complexType name='S'><xs:simpleContent><xs:restriction base='t:B'><xs:simpleType>"
        "<xs:restriction base='xs:int'/></xs:simpleType></xs:restriction></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='B' mixed='true'><xs:group ref='t:G1'/></xs:complexType>";
    // G1 to G39 each hold two references to the next group. The text grows by one short definition
    // per step while the walks through it double each time, so a check that follows every
    // reference needs a limit. The expected code is the one for a passed limit.
    for (int i = 1; i < 40; i++) {
        const std::string next = "<xs:group ref='t:G" + std::to_string(i + 1) + "'/>";
        doubledGroups += "<xs:group name='G" + std::to_string(i) + "'><xs:sequence>" + next + next +
                         "</xs:sequence></xs:group>";
    }
    // The last group is an empty sequence and ends the chain. It makes the whole content
    // emptiable, so a walk that looks for the first required element finds none and has no early
    // way out.
    doubledGroups += "<xs:group name='G40'><xs:sequence/></xs:group>";
    struct Case
    {
        const char* what;
        // A std::string and not a pointer, since some bodies are put together at run time from
        // digits20 and the chain of groups.
        std::string body;
        errorCode code;
    };
    // Each row is a small schema body with one thing wrong, or one thing not built. Several rules
    // appear twice in different positions, because the conversion may meet them at different
    // moments: the attribute of a complex type is tried with the type before it and after it, and
    // a missing name is tried on global and on local declarations.
    const Case cases[] = {
        // Valid, not built.
        {"an emptiable content reached through 2^40 paths", doubledGroups, VORX_OUT_OF_BOUND_BUFFER},
        {"a whiteSpace facet of simple content",
         "<xs:complexType name='C'><xs:simpleContent><xs:restriction base='t:B'><xs:whiteSpace value='collapse'/>"
         "</xs:restriction></xs:simpleContent></xs:complexType><xs:complexType name='B'><xs:simpleContent>"
         "<xs:extension base='xs:string'/></xs:simpleContent></xs:complexType>",
         VORX_NOT_IMPLEMENTED_YET},
        {"an enumerated integer beyond 64 bits",
         "<xs:simpleType name='S'><xs:restriction base='xs:integer'><xs:enumeration value='" + digits20 +
             "'/></xs:restriction></xs:simpleType>",
         VORX_NOT_IMPLEMENTED_YET},
        {"maxOccurs above 65535",
         "<xs:complexType name='C'><xs:sequence maxOccurs='65536'><xs:element name='a'/></xs:sequence>"
         "</xs:complexType>",
         VORX_OUT_OF_BOUND_BUFFER},
        {"fractionDigits above 65535",
         "<xs:simpleType name='S'><xs:restriction base='xs:decimal'><xs:fractionDigits value='65536'/>"
         "</xs:restriction></xs:simpleType>",
         VORX_OUT_OF_BOUND_BUFFER},
        // Occurrences.
        {"a negative minOccurs",
         "<xs:complexType name='C'><xs:choice minOccurs='-1'><xs:element name='a'/></xs:choice></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"minOccurs unbounded",
         "<xs:complexType name='C'><xs:sequence><xs:any minOccurs='unbounded'/></xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"maxOccurs -2",
         "<xs:group name='G'><xs:sequence><xs:element name='a'/></xs:sequence></xs:group>"
         "<xs:complexType name='C'><xs:group ref='t:G' maxOccurs='-2'/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        // Simple types.
        {"an attribute of a simple type without content",
         "<xs:simpleType name='S'/><xs:attribute name='a' type='t:S'/>", VORX_INVALID_EXI_INPUT},
        {"an attribute of a complex type built before",
         "<xs:complexType name='C'><xs:simpleContent><xs:extension base='xs:int'/></xs:simpleContent>"
         "</xs:complexType><xs:attribute name='a' type='t:C'/>",
         VORX_INVALID_EXI_INPUT},
        {"an attribute of a complex type built after",
         "<xs:attribute name='a' type='t:C'/><xs:complexType name='C'><xs:sequence><xs:element name='x'/>"
         "</xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a simple type restricting a complex type",
         "<xs:complexType name='C'/><xs:simpleType name='S'><xs:restriction base='t:C'/></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"an enumeration restricting anyType",
         "<xs:simpleType name='S'><xs:restriction base='xs:anyType'><xs:enumeration value='a'/></xs:restriction>"
         "</xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"an element among facets",
         "<xs:simpleType name='S'><xs:restriction base='xs:string'><xs:element name='x'/></xs:restriction>"
         "</xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"a restriction with neither base nor simple type", "<xs:simpleType name='S'><xs:restriction/></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"a list with an itemType and an item type",
         "<xs:simpleType name='S'><xs:list itemType='xs:int'><xs:simpleType><xs:restriction base='xs:int'/>"
         "</xs:simpleType></xs:list></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"a list without item type", "<xs:simpleType name='S'><xs:list/></xs:simpleType>", VORX_INVALID_EXI_INPUT},
        {"a list of IDREFS", "<xs:simpleType name='S'><xs:list itemType='xs:IDREFS'/></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"an inline simple type without content",
         "<xs:complexType name='C'><xs:attribute name='a'><xs:simpleType/></xs:attribute></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a simple type holding a sequence", "<xs:simpleType name='S'><xs:sequence/></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"an attribute with an inline complex type", "<xs:attribute name='a'><xs:complexType/></xs:attribute>",
         VORX_INVALID_EXI_INPUT},
        {"a global simple type without a name", "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>",
         VORX_INVALID_EXI_INPUT},
        {"a type in the XML Schema namespace that is none",
         "<xs:attribute name='a' type='xs:foo'/>", VORX_INVALID_EXI_INPUT},
        // Declarations.
        {"an attribute with a name and a ref",
         "<xs:attribute name='g'/><xs:complexType name='C'><xs:attribute name='a' ref='t:g'/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"an attribute with neither name nor ref",
         "<xs:complexType name='C'><xs:attribute type='xs:int'/></xs:complexType>", VORX_INVALID_EXI_INPUT},
        {"an attribute with a ref and a type",
         "<xs:attribute name='g'/><xs:complexType name='C'><xs:attribute ref='t:g' type='xs:int'/>"
         "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a global attribute without a name", "<xs:attribute type='xs:int'/>", VORX_INVALID_EXI_INPUT},
        {"an attribute with a type and an inline type",
         "<xs:attribute name='a' type='xs:int'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
         "</xs:attribute>",
         VORX_INVALID_EXI_INPUT},
        {"a global element without a name", "<xs:element type='xs:int'/>", VORX_INVALID_EXI_INPUT},
        {"a local element with neither name nor ref",
         "<xs:complexType name='C'><xs:sequence><xs:element/></xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"an element with a ref and a type",
         "<xs:element name='g'/><xs:complexType name='C'><xs:sequence><xs:element ref='t:g' type='xs:int'/>"
         "</xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"an element ref with an inline type",
         "<xs:element name='g'/><xs:complexType name='C'><xs:sequence><xs:element ref='t:g'><xs:complexType/>"
         "</xs:element></xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"an element of a type in the XML Schema namespace that is none", "<xs:element name='e' type='xs:foo'/>",
         VORX_INVALID_EXI_INPUT},
        {"an element ref naming a type",
         "<xs:complexType name='T'><xs:sequence><xs:element ref='t:T'/></xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a sequence among the global definitions", "<xs:sequence/>", VORX_INVALID_EXI_INPUT},
        // Complex types.
        {"a global complex type without a name", "<xs:complexType><xs:sequence/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"an empty simpleContent", "<xs:complexType name='C'><xs:simpleContent/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"an empty complexContent", "<xs:complexType name='C'><xs:complexContent/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a complexContent holding a sequence",
         "<xs:complexType name='C'><xs:complexContent><xs:sequence/></xs:complexContent></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a complex-content restriction of a simple type",
         "<xs:complexType name='C'><xs:complexContent><xs:restriction base='xs:string'/></xs:complexContent>"
         "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a simpleContent inside a complex-content extension",
         "<xs:complexType name='B'/><xs:complexType name='C'><xs:complexContent><xs:extension base='t:B'>"
         "<xs:simpleContent><xs:extension base='xs:int'/></xs:simpleContent></xs:extension></xs:complexContent>"
         "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a complexContent inside a complex-content restriction",
         "<xs:complexType name='B'/><xs:complexType name='C'><xs:complexContent><xs:restriction base='t:B'>"
         "<xs:complexContent/></xs:restriction></xs:complexContent></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a complex type holding a simple type",
         "<xs:complexType name='C'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a complex type holding an element", "<xs:complexType name='C'><xs:element name='x'/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a local attribute group without a ref",
         "<xs:complexType name='C'><xs:attributeGroup name='x'/></xs:complexType>", VORX_INVALID_EXI_INPUT},
        // Model groups.
        {"an attribute in a sequence",
         "<xs:complexType name='C'><xs:sequence><xs:attribute name='x'/></xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a local group without a ref",
         "<xs:complexType name='C'><xs:sequence><xs:group name='g'/></xs:sequence></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a group without a model group",
         "<xs:group name='G'/><xs:complexType name='C'><xs:group ref='t:G'/></xs:complexType>",
         VORX_INVALID_EXI_INPUT},
        {"a group holding an element",
         "<xs:group name='G'><xs:element name='x'/></xs:group><xs:complexType name='C'><xs:group ref='t:G'/>"
         "</xs:complexType>",
         VORX_INVALID_EXI_INPUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeneratedSchema gen;
        // The second document goes along with every case, though only the two that use type xs:foo
        // need it. There the local name foo is found in the XML Schema namespace, so a lookup by
        // name succeeds, and the refusal must come from its not being a type.
        EXPECT_EQ(gen.generateFromXsd({schemaWith(c.body), xsNamespaceDocument}), c.code);
    }
}

/* The SE(qname) productions of a grammar's rules: local name to grammar. */
std::map<std::string, std::set<Index>> elementGrammarsOf(VORXSchema* s, Index grammar)
{
    // Walks all rules of the grammar, not just the first, and gathers for each local name the
    // grammars its SE(qname) productions lead to. A set is used because one element usually
    // appears in several rules; a set of one member shows that all of them agree.
    std::map<std::string, std::set<Index>> found;
    const EXIGrammar& g = s->grammarTable.grammar[grammar];
    for (Index r = 0; r < g.count; r++) {
        for (Index k = 0; k < g.rule[r].pCount; k++) {
            const Production& p = g.rule[r].production[k];
            // Attributes, characters, EE and wildcards are passed over. Only for SE(qname) does
            // typeId name the grammar of a child element; for CH it is the id of a simple type.
            if (GET_PROD_EXI_EVENT(p.content) != EVENT_SE_QNAME)
                continue;
            const LnEntry& ln = s->uriTable.uri[p.qnameId.uriId].lnTable.ln[p.qnameId.lnId];
            found[std::string(ln.lnStr.str, ln.lnStr.length)].insert(p.typeId);
        }
    }
    return found;
}

/* The grammars of the named types of a namespace, by local name. */
std::map<std::string, Index> typeGrammars(VORXSchema* s, const std::string& uri)
{
    // Goes through the URI table for the wanted namespace and gives every local name that has a
    // type grammar. Callers read the map with operator[], which gives 0 for a name that is not
    // there; the exact indexes they expect then make the comparison fail.
    std::map<std::string, Index> found;
    for (SmallIndex u = 0; u < s->uriTable.count; u++) {
        const UriEntry& e = s->uriTable.uri[u];
        if (std::string(e.uriStr.str, e.uriStr.length) != uri)
            continue;
        for (Index l = 0; l < e.lnTable.count; l++) {
            const LnEntry& ln = e.lnTable.ln[l];
            // INDEX_MAX marks a local name that is no type, such as one used only by an element or
            // attribute.
            if (ln.typeGrammar != INDEX_MAX)
                found[std::string(ln.lnStr.str, ln.lnStr.length)] = ln.typeGrammar;
        }
    }
    return found;
}

/* Types reached through a reference are built from a work list, so a chain
 * of types, each holding an element of the next, is not followed into
 * ever deeper builds; its grammars keep the order of a build that descends
 * into each type where it is first used (the last type first). */
TEST(ReferenceChains, TenThousandTypesEachUsingTheNext)
{
    // T0 to T9999 each hold an optional element a of the next type, and T10000 holds only an
    // attribute and ends the chain, 10001 types in all. Converting them by recursion would need a
    // call depth of the same size, so the number has to stay large for the test to mean something.
    const int n = 10000;
    std::string body = "<xs:element name='e' type='t:T0'/>";
    for (int i = 0; i < n; i++)
        body += "<xs:complexType name='T" + std::to_string(i) + "'><xs:sequence><xs:element name='a' type='t:T" +
                std::to_string(i + 1) + "' minOccurs='0'/></xs:sequence></xs:complexType>";
    body += "<xs:complexType name='T" + std::to_string(n) + "'><xs:attribute name='z'/></xs:complexType>";
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(body)}), VORX_OK);
    VORXSchema* s = gen.get();
    // The built-in simple types take the first SIMPLE_TYPE_COUNT grammars, and each T adds one.
    // Element e adds none, as it uses the grammar of T0.
    EXPECT_EQ(s->grammarTable.count, SIMPLE_TYPE_COUNT + (Index)n + 1);
    std::map<std::string, Index> types = typeGrammars(s, "urn:t");
    EXPECT_EQ(globalElementGrammar(s, "urn:t", "e"), types["T0"]);
    Index next = types["T" + std::to_string(n)];
    // T10000 is the first grammar after the built-in ones. From there T9999 has the next index,
    // and so on up to T0 at SIMPLE_TYPE_COUNT + 10000.
    EXPECT_EQ(next, SIMPLE_TYPE_COUNT);
    // Climbs from the end of the chain back to T0. Each step checks the index and also that every
    // SE(a) in the type leads to the type one further down. ASSERT ends the test at the first
    // break, as all later steps would fail with it.
    for (int i = n - 1; i >= 0; i--) {
        SCOPED_TRACE(i);
        const Index g = types["T" + std::to_string(i)];
        ASSERT_EQ(g, next + 1);
        ASSERT_EQ(elementGrammarsOf(s, g), (std::map<std::string, std::set<Index>>{{"a", {next}}}));
        next = g;
    }
}

/* Likewise simple types, each restricting the next: every one is built
 * after its base, the last of the chain first, and keeps its facets. */
TEST(ReferenceChains, TenThousandSimpleTypesEachRestrictingTheNext)
{
    // S0 to S9999 add no facets; only S10000, which restricts xs:int, sets the bounds 3 and 9.
    // Element e uses S0, so the bounds must pass through ten thousand derivations to reach it.
    const int n = 10000;
    std::string body = "<xs:element name='e' type='t:S0'/>";
    for (int i = 0; i < n; i++)
        body += "<xs:simpleType name='S" + std::to_string(i) + "'><xs:restriction base='t:S" + std::to_string(i + 1) +
                "'/></xs:simpleType>";
    body += "<xs:simpleType name='S" + std::to_string(n) +
            "'><xs:restriction base='xs:int'><xs:minInclusive value='3'/><xs:maxInclusive value='9'/>"
            "</xs:restriction></xs:simpleType>";
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(body)}), VORX_OK);
    VORXSchema* s = gen.get();
    // One simple type per definition after the built-in ones; e refers to S0 by name and adds no
    // type.
    EXPECT_EQ(s->simpleTypeTable.count, SIMPLE_TYPE_COUNT + (Index)n + 1);
    Index typeId = 0;
    const SimpleType* e = typeOfElement(s, "e", &typeId);
    ASSERT_NE(e, nullptr);
    // A type can take over its base's facets only when the base is complete, so S10000 gets the
    // first free id and S0 the last. The range of 3 to 9 has 7 values, which makes it an n-bit
    // integer.
    EXPECT_EQ(typeId, SIMPLE_TYPE_COUNT + (Index)n);
    EXPECT_EQ(GET_EXI_TYPE(e->content), VALUE_TYPE_SMALL_INTEGER);
    EXPECT_EQ(e->min, 3);
    EXPECT_EQ(e->max, 9);
    // The grammars of the simple types follow the same order as their ids: last of the chain
    // first.
    std::map<std::string, Index> types = typeGrammars(s, "urn:t");
    EXPECT_EQ(types["S" + std::to_string(n)], SIMPLE_TYPE_COUNT);
    EXPECT_EQ(types["S0"], SIMPLE_TYPE_COUNT + (Index)n);
}

/* Types whose elements use each other's types at random, recursion
 * included: every element's SE(qname) production leads to the grammar of
 * its type. */
TEST(ReferenceChains, FiveHundredTypesUsingEachOtherAtRandom)
{
    const int n = 500;
    // A fixed seed, and a generator whose sequence the C++ standard defines, give the same 500
    // types on each run, so a failure can be repeated.
    std::mt19937 random(22);
    std::vector<std::vector<int>> uses(n);
    std::string body = "<xs:element name='e' type='t:T0'/>";
    for (int i = 0; i < n; i++) {
        body += "<xs:complexType name='T" + std::to_string(i) + "'><xs:sequence>";
        // One to four elements per type. What is chosen is kept in uses, from which the expected
        // result is worked out after the conversion.
        uses[i].resize(1 + random() % 4);
        for (size_t k = 0; k < uses[i].size(); k++) {
            uses[i][k] = (int)(random() % n);
            body += "<xs:element name='x" + std::to_string(k) + "' type='t:T" + std::to_string(uses[i][k]) +
                    "' minOccurs='0'/>";
        }
        body += "</xs:sequence></xs:complexType>";
    }
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(body)}), VORX_OK);
    VORXSchema* s = gen.get();
    // Exactly one grammar per type: a type reached along several paths is not built again, and one
    // that no path from T0 reaches is built all the same.
    EXPECT_EQ(s->grammarTable.count, SIMPLE_TYPE_COUNT + (Index)n);
    std::map<std::string, Index> types = typeGrammars(s, "urn:t");
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        // Within a type the names x0 to x3 occur once each, so every set must hold a single
        // grammar. A reference to a type still being built, as in a cycle, must end at its final
        // index too.
        std::map<std::string, std::set<Index>> expected;
        for (size_t k = 0; k < uses[i].size(); k++)
            expected["x" + std::to_string(k)].insert(types["T" + std::to_string(uses[i][k])]);
        EXPECT_EQ(elementGrammarsOf(s, types["T" + std::to_string(i)]), expected);
    }
}

/* DocBook 5.0 (package docbook5-xml): 362 global elements whose content
 * models refer to one another. */
const char* const DOCBOOK_DIR = "/usr/share/xml/docbook/schema/xsd/5.0/";

class DocBook5 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // All three documents are needed together, since the DocBook schema uses the other two
        // namespaces. readFile returns an empty text for a file that is not there, and GTEST_SKIP
        // in SetUp then keeps the test body from running.
        for (const char* name : {"docbook.xsd", "xlink.xsd", "xml.xsd"}) {
            documents.push_back(readFile(std::string(DOCBOOK_DIR) + name));
            if (documents.back().empty())
                GTEST_SKIP() << "DocBook 5.0 schema not found in " << DOCBOOK_DIR << " (package docbook5-xml)";
        }
    }
    // The schema texts in the order in which they are passed to the generator. GoogleTest makes a
    // new fixture object for each test, so they are read again every time.
    std::vector<std::string> documents;
};

// Checks that a large schema with many cross references converts at all, then that some well-known
// elements can be found by name.
TEST_F(DocBook5, Generates)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd(documents), VORX_OK);
    VORXSchema* s = gen.get();
    for (const char* local : {"article", "section", "para", "itemizedlist", "link", "footnote", "table"}) {
        SCOPED_TRACE(local);
        EXPECT_NE(globalElementGrammar(s, "http://docbook.org/ns/docbook", local), INDEX_MAX);
    }
    // Every global element in the document grammar, then SE(*).
    EXPECT_EQ(s->docGrammar.rule[0].pCount, 362u + 1u);
}

// Picked for its references: para holds a footnote that holds para again, section holds section,
// and link takes an attribute from the xlink namespace. There is no white space between the
// elements, because in strict mode characters in element-only content would have no production to
// code them.
const char* const DOCBOOK_ARTICLE =
    "<article xmlns='http://docbook.org/ns/docbook' xmlns:xlink='http://www.w3.org/1999/xlink' version='5.0'>"
    "<title>Grammars</title>"
    "<section><title>Lists</title>"
    "<para>See <link xlink:href='https://www.w3.org/TR/exi/'>the format</link>."
    "<footnote><para>A note.</para></footnote></para>"
    "<itemizedlist><listitem><para>One</para></listitem><listitem><para>Two</para></listitem></itemizedlist>"
    "<orderedlist><listitem><para>First</para></listitem></orderedlist>"
    "<section><title>Sizes</title>"
    "<table><title>Sizes</title><tgroup cols='2'>"
    "<thead><row><entry>Name</entry><entry>Size</entry></row></thead>"
    "<tbody><row><entry>a</entry><entry>1</entry></row><row><entry>b</entry><entry>22</entry></row></tbody>"
    "</tgroup></table></section></section></article>";

// The same events have to come back with and without strict mode, from one generated schema. No
// bytes are pinned here, only the round trip.
TEST_F(DocBook5, AnArticleComesBackAsItWent)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd(documents), VORX_OK);
    const std::vector<TraceEvent> events = eventsWithoutPrefixes(DOCBOOK_ARTICLE);
    const auto isLink = [](const TraceEvent& ev) {
        return ev.kind == TraceKind::AT && ev.uri == "http://www.w3.org/1999/xlink" && ev.local == "href";
    };
    // Makes sure the attribute from the other schema document really is among the events. If the
    // parser left it out, encoder and decoder would agree without it and the test would show
    // nothing about xlink.
    ASSERT_NE(std::find_if(events.begin(), events.end(), isLink), events.end());
    // The casts give both members of the braced list one type, which the loop needs to deduce it.
    for (unsigned char enumOpt : {(unsigned char)0, (unsigned char)ENUM_OPT_STRICT}) {
        SCOPED_TRACE(enumOpt == 0 ? "non-strict" : "strict");
        EXIOptions opts;
        makeDefaultOpts(&opts);
        opts.enumOpt = enumOpt;
        expectRoundTrip(gen.get(), events, opts, BinaryForm::BASE64);
    }
}

/* The nesting of one definition is still bounded: a chain of model group
 * references is built inside the group that refers to it. */
TEST(HostileSchemas, DeepGroupNestingIsRefused)
{
    // Builds groups G0 to Gn, each a sequence with a reference to the next one, and Gn with a
    // single element. Unlike the type chains above, a group's content becomes part of the content
    // that refers to it, so the depth of the chain is the depth of the build.
    auto chain = [](int n) {
        std::string body = "<xs:element name='e'><xs:complexType><xs:group ref='t:G0'/></xs:complexType></xs:element>";
        for (int i = 0; i < n; i++)
            body += "<xs:group name='G" + std::to_string(i) + "'><xs:sequence><xs:group ref='t:G" +
                    std::to_string(i + 1) + "' minOccurs='0'/></xs:sequence></xs:group>";
        body += "<xs:group name='G" + std::to_string(n) + "'><xs:sequence><xs:element name='a'/></xs:sequence></xs:group>";
        return schemaWith(body);
    };
    GeneratedSchema gen;
    // Nesting of about 20 is accepted and nesting of about 400 meets the limit. The exact limit is
    // left open between the two, so it can be moved without touching the test. The same object is
    // used for both, so a refusal is also tried after a schema that was built.
    EXPECT_EQ(gen.generateFromXsd({chain(20)}), VORX_OK);
    EXPECT_EQ(gen.generateFromXsd({chain(400)}), VORX_OUT_OF_BOUND_BUFFER);
}

/* An anonymous type in a group used twice is built each time (or reused),
 * never taken for recursion. */
TEST(ComplexTypes, AGroupUsedTwiceGivesTheSameContentTwice)
{
    // Both a and b take their content from group G, whose element x has an anonymous type. The
    // second use must not be taken for a type that contains itself.
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:group name='G'><xs:sequence><xs:element name='x'><xs:complexType><xs:sequence>"
                  "<xs:element name='y' type='xs:int'/></xs:sequence></xs:complexType></xs:element>"
                  "</xs:sequence></xs:group>"
                  "<xs:element name='a'><xs:complexType><xs:group ref='t:G'/></xs:complexType></xs:element>"
                  "<xs:element name='b'><xs:complexType><xs:group ref='t:G'/></xs:complexType></xs:element>")}),
              VORX_OK);
    VORXSchema* s = gen.get();
    std::vector<ReachedElement> ra, rb;
    describeGrammarStates(s, globalElementGrammar(s, "urn:t", "a"), &ra);
    describeGrammarStates(s, globalElementGrammar(s, "urn:t", "b"), &rb);
    ASSERT_EQ(ra.size(), 1u);
    ASSERT_EQ(rb.size(), 1u);
    // The grammars of the two x elements may be one or two, so their listings are compared and not
    // their indexes. The next line then checks that the content is really there: the first state
    // must offer y, which an empty grammar would not.
    EXPECT_EQ(describeGrammarStates(s, ra[0].grammar), describeGrammarStates(s, rb[0].grammar));
    EXPECT_EQ(describeGrammarStates(s, ra[0].grammar).front(), "start: 0 SE(y)->s1");
}

TEST(Conversion, StaticPartIsRecorded)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith("<xs:element name='e' type='xs:int'/>")}), VORX_OK);
    VORXSchema* s = gen.get();
    // Right after the conversion nothing has been added to the tables, so the recorded sizes must
    // equal the current counts. This holds for the grammars, for the URIs, and for the local names
    // and prefixes of each URI. An entry added after the sizes were recorded would break one of
    // these equalities.
    EXPECT_EQ(s->staticGrCount, s->grammarTable.count);
    EXPECT_EQ(s->uriTable.dynArray.chunkEntries, s->uriTable.count);
    for (SmallIndex u = 0; u < s->uriTable.count; u++) {
        EXPECT_EQ(s->uriTable.uri[u].lnTable.dynArray.chunkEntries, s->uriTable.uri[u].lnTable.count);
        EXPECT_EQ(s->uriTable.uri[u].pfxTable.dynArray.chunkEntries, s->uriTable.uri[u].pfxTable.count);
    }
    // The document grammar: SE(e), then SE(*).
    ASSERT_EQ(s->docGrammar.rule[0].pCount, 2u);
    // The array runs against the event codes: SE(e) has code 0 and sits at index 1 of the two,
    // while SE(*) with the highest code sits at index 0. Code that turns a position into an event
    // code has to count from the end.
    EXPECT_EQ(GET_PROD_EXI_EVENT(s->docGrammar.rule[0].production[1].content), EVENT_SE_QNAME);
}

} // namespace

/* ------------------------------------------------------------------ */
/* EXI 1.0 Appendix H.3: the complete grammar of <product>, event code by
 * event code, with the undeclared productions the codec adds, non-strict
 * and strict. */

namespace {

// The example schema of the standard, without a target namespace, so elements are looked up with
// an empty URI. sku is declared before color, and the sequence may occur twice; both matter for
// the states expected below.
const char* const APPENDIX_H = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="product">
    <xs:complexType>
      <xs:sequence maxOccurs="2">
        <xs:element name="description" type="xs:string" minOccurs="0"/>
        <xs:element name="quantity" type="xs:integer"/>
        <xs:element name="price" type="xs:float"/>
      </xs:sequence>
      <xs:attribute name="sku" type="xs:string" use="required"/>
      <xs:attribute name="color" type="xs:string" use="optional"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="order">
    <xs:complexType><xs:sequence>
      <xs:element ref="product" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>)";

// Writes the kinds of a second-level table in order, with blanks between them; an empty table
// gives an empty text. NAMES is indexed by the kind, so its order has to follow the numbering of
// the kinds, and a kind added there needs a name at the same place here.
std::string secondLevelText(const SecondLevelTable& t)
{
    static const char* const NAMES[] = {"EE", "AT(xsi:type)", "AT(xsi:nil)", "AT(*)", "AT[untyped]", "NS",
                                        "SC", "SE(*)", "CH", "ER", "DT", "CM/PI"};
    std::string s;
    for (unsigned i = 0; i < t.count; i++)
        s += (i ? " " : "") + std::string(NAMES[t.entry[i].kind]);
    return s;
}

TEST(AppendixH, ProductGrammarEventCodes)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({APPENDIX_H}), VORX_OK);
    VORXSchema* s = gen.get();
    const Index product = globalElementGrammar(s, "", "product");
    ASSERT_NE(product, INDEX_MAX);
    // H.2: the normalized grammar and its first-level codes.
    const std::vector<std::string> states = {
        "start: 0 AT(color)[string]->s1 | 1 AT(sku)[string]->s2",
        "s1 (tag): 0 AT(sku)[string]->s2",
        "s2 (tag): 0 SE(description)->s3 | 1 SE(quantity)->s4",
        "s3: 0 SE(quantity)->s4",
        "s4: 0 SE(price)->s5",
        "s5: 0 SE(description)->s6 | 1 SE(quantity)->s7 | 2 EE",
        "s6: 0 SE(quantity)->s7",
        "s7: 0 SE(price)->s8",
        "s8: 0 EE",
    };
    // color comes before sku although it is declared after it, since attributes are sorted by
    // name. color is optional, so sku has a code in the start state too, leading to s2. The states
    // s3 to s5 are the first round of the sequence and s5 to s8 the second; s8 offers only EE
    // because maxOccurs is 2.
    EXPECT_EQ(describeGrammarStates(s, product), states);
    // Neither nillable nor type-castable, and for that reason strict mode leaves no second level
    // at all in the loop below.
    EXPECT_EQ(describeGrammarFlags(s, product), "nillable=no type-castable=no");

    // H.3: the second level of Use_color_0 (2.0 to 2.6), Use_color_1 (1.0
    // to 1.4) and Use_sku_1 (2.0 to 2.4); the untyped attributes' third
    // level holds the rule's declared attributes, then AT(*).
    const EXIGrammar* g = &s->grammarTable.grammar[product];
    // The content rule is read from the grammar's properties, so the table of levels need not fix
    // its number.
    const SmallIndex content = GET_CONTENT_INDEX(g->props);
    struct Level
    {
        SmallIndex rule;
        // Second-level entries in the order of their codes, without the EE that is put in front
        // for rule 0.
        const char* entries;
        // How many attributes the rule itself declares: color and sku in rule 0, sku alone in rule
        // 1, none in the content rule. It decides how many entries the third level has before
        // AT(*).
        Index declared;
    };
    const Level levels[] = {
        {0, "AT(xsi:type) AT(xsi:nil) AT(*) AT[untyped] SE(*) CH", 2},
        {1, "EE AT(*) AT[untyped] SE(*) CH", 1},
        {content, "EE AT(*) AT[untyped] SE(*) CH", 0},
    };
    for (bool strict : {false, true}) {
        for (const Level& l : levels) {
            SCOPED_TRACE(testing::Message() << (strict ? "strict" : "non-strict") << " rule " << l.rule);
            // A stream with a single hand-made stack node is enough to ask for the table: the call
            // gets the options, the schema and the current rule from it, and nothing is encoded.
            // Everything is set up anew for each rule, so no state carries over.
            GrammarStackNode node{product, l.rule, QNameID{0, 0}, nullptr, FALSE, FALSE};
            EXIStream strm{};
            makeDefaultOpts(&strm.header.opts);
            strm.header.opts.enumOpt = strict ? ENUM_OPT_STRICT : 0;
            strm.schema = s;
            strm.gStack = &node;
            SecondLevelTable table;
            getSecondLevelTable(&strm, g, l.rule, &table);
            // Rule 0 has no EE of its own: EE takes 2.0 before xsi:type.
            std::string want = l.rule == 0 ? std::string("EE ") + l.entries : l.entries;
            // With EE in front, rule 0 has seven entries after its two first-level codes, 2.0 to
            // 2.6. Rule 1 has five after one code, 1.0 to 1.4. In strict mode the text must be
            // empty.
            EXPECT_EQ(secondLevelText(table), strict ? "" : want);
            unsigned atCount = 0;
            // Counts the AT(qname) productions in the rule itself. The comparison is with the
            // number in the table above, so a lost or doubled attribute shows up here even if the
            // second level is right.
            for (Index k = 0; k < g->rule[l.rule].pCount; k++)
                atCount += GET_PROD_EXI_EVENT(g->rule[l.rule].production[k].content) == EVENT_AT_QNAME;
            EXPECT_EQ(atCount, l.declared);
        }
    }
}

} // namespace

namespace {

/* Identity constraints say nothing about the grammar (EXI 1.0 §8.5.4.1.2
 * takes the element's type alone): they are passed over, with an inline
 * type and with a named one. */
TEST(ElementDeclarations, IdentityConstraintsArePassedOver)
{
    // Element e has key, unique and keyref after an inline type, element f a unique beside a named
    // type, so the constraint is met on both paths. The first state shows that the type is still
    // the one declared: SE(k) for e and a typed integer for f.
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:element name='e'><xs:complexType><xs:sequence><xs:element name='k' type='xs:int'/>"
                  "</xs:sequence></xs:complexType>"
                  "<xs:key name='K'><xs:selector xpath='t:k'/><xs:field xpath='.'/></xs:key>"
                  "<xs:unique name='U'><xs:selector xpath='t:k'/><xs:field xpath='.'/></xs:unique>"
                  "<xs:keyref name='R' refer='t:K'><xs:selector xpath='t:k'/><xs:field xpath='.'/></xs:keyref>"
                  "</xs:element>"
                  "<xs:element name='f' type='xs:int'><xs:unique name='V'><xs:selector xpath='.'/>"
                  "<xs:field xpath='.'/></xs:unique></xs:element>")}),
              VORX_OK);
    VORXSchema* s = gen.get();
    EXPECT_EQ(describeGrammarStates(s, globalElementGrammar(s, "urn:t", "e")).front(), "start: 0 SE(k)->s1");
    EXPECT_EQ(describeGrammarStates(s, globalElementGrammar(s, "urn:t", "f")).front(), "start: 0 CH[integer]->s1");
}

} // namespace

namespace {

/* The document <e>value</e> in strict mode, bit-packed, written with the
 * schema: `want` are its bytes. Read back, it gives the same events
 * (sameText), or events that written again give the same bytes. */
void expectElementValue(VORXSchema* schema, const std::string& value, const std::vector<unsigned char>& want,
                        bool sameText)
{
    // Builds the five events of the document as trace text, encodes them, compares the bytes and
    // decodes them again. All callers declare e as a global element of urn:t. Index 2 of the
    // events is the character event, which is what the failure message prints.
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.enumOpt = ENUM_OPT_STRICT;
    std::vector<TraceEvent> events;
    std::string error;
    ASSERT_TRUE(parseTrace("SD\nSE\turn:t\te\t\nCH\t" + value + "\nEE\nED\n", events, &error)) << error;
    std::vector<unsigned char> bytes;
    ASSERT_EQ(replayTrace(events, opts, schema, BinaryForm::BASE64, bytes, false), VORX_OK);
    EXPECT_EQ(bytes, want);
    DecodeSetup setup(opts);
    setup.schema = schema;
    const DecodeOutcome out = decodeStream(bytes, setup);
    ASSERT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
    // For values whose text is already the one the decoder gives, the events must be equal as they
    // stand.
    if (sameText) {
        EXPECT_EQ(out.events, events);
        return;
    }
    // The size is checked before events[2] is used below. The text may have changed, for example a
    // decimal written with a trailing zero, so the proof is that the decoded value, encoded once
    // more, takes the same position and so the same bytes.
    ASSERT_EQ(out.events.size(), events.size());
    std::vector<unsigned char> again;
    ASSERT_EQ(replayTrace(out.events, opts, schema, BinaryForm::BASE64, again, false), VORX_OK) << out.events[2].value;
    EXPECT_EQ(again, bytes);
}

/* EXI 1.0 §7.2: an enumerated unsigned value is its position, an n-bit
 * index. Strict and bit-packed: SE(e) takes 1 bit, CH and EE none. */
TEST(Enumerations, UnsignedValuesAreCodedAsTheirPosition)
{
    // Three values need 2 bits. After the header byte come SE(e) as 0 and then the index: 70000 is
    // second, so 0 01 padded with zeros is 0x20, and 7 is third, 0 10, which is 0x40. The order is
    // that of the document, not that of the numbers.
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:element name='e'><xs:simpleType><xs:restriction base='xs:unsignedInt'>"
                  "<xs:enumeration value='3'/><xs:enumeration value='70000'/><xs:enumeration value='7'/>"
                  "</xs:restriction></xs:simpleType></xs:element>")}),
              VORX_OK);
    const struct
    {
        const char* value;
        unsigned char body;
    } cases[] = {{"3", 0x00}, {"70000", 0x20}, {"7", 0x40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        expectElementValue(gen.get(), c.value, {0x80, c.body}, true);
    }
}

/* Enumerations of every value kind the codec holds are coded as the
 * position of the value, matched by value: 1.50 is the decimal 1.5, 1.0E0
 * the float 1, hex 0f the byte 0F. Strict and bit-packed: SE(e) 1 bit, the index 2 bits. */
TEST(Enumerations, ValuesOfEveryKindAreCodedAsTheirPosition)
{
    // Each row has three values as the schema lists them and the same three as a document may
    // write them. +0 is the integer 0, 0.0025 the float 2.5E-3, and base64 with blanks inside is
    // the same octets as without. In --07-12:34 and 2009-04-03:25 the last part is a time zone,
    // not a day. Hex values are looked up in base64: Dw== is 0F, yv4= is CAFE and AP8Q is 00FF10.
    const struct
    {
        const char* base;
        const char* values[3];
        const char* lookedUp[3]; // the same values as a document may write them
    } cases[] = {
        {"xs:decimal", {"-3", "1.5", "100"}, {"-3.0", "1.50", "100"}},
        {"xs:float", {"1.0", "-INF", "2.5E-3"}, {"1", "-INF", "0.0025"}},
        {"xs:double", {"NaN", "0", "1e2"}, {"NaN", "0.0", "100"}},
        {"xs:dateTime", {"2024-01-01T10:00:00Z", "2024-01-01T10:00:00.5", "1999-12-31T23:59:59-05:00"},
         {"2024-01-01T10:00:00Z", "2024-01-01T10:00:00.5", "1999-12-31T23:59:59-05:00"}},
        {"xs:gMonthDay", {"--01-01", "--05-08", "--12-25"}, {"--01-01", "--05-08", "--12-25"}},
        // a negative zone after the month is no day
        {"xs:gMonth", {"--07-12:34", "--07", "--08Z"}, {"--07-12:34", "--07", "--08Z"}},
        {"xs:gYearMonth", {"2009-04-03:25", "2009-04", "2009-05Z"}, {"2009-04-03:25", "2009-04", "2009-05Z"}},
        {"xs:date", {"2024-02-29", "2024-03-01Z", "0001-01-01"}, {"2024-02-29", "2024-03-01Z", "0001-01-01"}},
        {"xs:int", {"-7", "0", "2147483647"}, {"-7", "+0", "2147483647"}},
        {"xs:byte", {"-128", "5", "127"}, {"-128", "5", "127"}},
        {"xs:boolean", {"true", "false", "1"}, {"true", "false", "true"}},
        // Binary values in the trace are base64.
        {"xs:hexBinary", {"0F", "CAFE", "00ff10"}, {"Dw==", "yv4=", "AP8Q"}},
        {"xs:base64Binary", {"AQID", "yv4=", "D w = ="}, {"AQID", "yv4=", "Dw=="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        GeneratedSchema gen;
        ASSERT_EQ(gen.generateFromXsd({schemaWith(std::string("<xs:element name='e'><xs:simpleType><xs:restriction "
                                                              "base='") +
                                                  c.base + "'><xs:enumeration value='" + c.values[0] +
                                                  "'/><xs:enumeration value='" + c.values[1] +
                                                  "'/><xs:enumeration value='" + c.values[2] +
                                                  "'/></xs:restriction></xs:simpleType></xs:element>")}),
                  VORX_OK);
        for (unsigned int k = 0; k < 3; k++) {
            /* A boolean's third value repeats the first: either position
             * codes it, the first is taken. */
            const unsigned int position = std::string(c.base) == "xs:boolean" && k == 2 ? 0 : k;
            SCOPED_TRACE(c.lookedUp[k]);
            // The decoded value, written again, is the same position.
            expectElementValue(gen.get(), c.lookedUp[k], {0x80, (unsigned char)(position << 5)}, false);
        }
    }
}

/* EXI 1.0 §7.1.2: a boolean type with a pattern, or derived from one,
 * takes 2 bits, "false" 0, "0" 1, "true" 2, "1" 3; without one, 1 bit. */
TEST(SimpleTypes, PatternedBooleansTakeTwoBits)
{
    // P has the pattern, Q is derived from P without one of its own. For Q, true is SE 0 and value
    // 10, or 0x40. For P the extra bit for CH comes between them, 0 0 10, which is 0x20. Plain
    // xs:boolean also has that extra bit but a value of one bit: 0 0 1 is 0x20 again, by another
    // route.
    const struct
    {
        const char* type;
        const char* value;
        std::vector<unsigned char> bytes;
    } cases[] = {
        // Header, SE(e) 1 bit; P and xs:boolean have a named subtype, so
        // strict content has xsi:type beside CH: 1 bit more. Then the value.
        {"P", "true", {0x80, 0x20}},
        {"P", "false", {0x80, 0x00}},
        {"Q", "true", {0x80, 0x40}},
        {"xs:boolean", "true", {0x80, 0x20}},
        {"xs:boolean", "false", {0x80, 0x00}},
    };
    EXIOptions opts;
    makeDefaultOpts(&opts);
    opts.enumOpt = ENUM_OPT_STRICT;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        GeneratedSchema gen;
        // Both P and Q are defined in every case, because the named sub-type is what gives P and
        // xs:boolean their extra bit. Names other than xs:boolean get the prefix t; the first
        // letter tells them apart.
        ASSERT_EQ(gen.generateFromXsd({schemaWith(
                      std::string("<xs:simpleType name='P'><xs:restriction base='xs:boolean'>"
                                  "<xs:pattern value='true|false|0|1'/></xs:restriction></xs:simpleType>"
                                  "<xs:simpleType name='Q'><xs:restriction base='t:P'/></xs:simpleType>"
                                  "<xs:element name='e' type='") +
                      (c.type[0] == 'x' ? "" : "t:") + c.type + "'/>")}),
                  VORX_OK);
        expectElementValue(gen.get(), c.value, c.bytes, true);
    }
    // The forms "0" and "1" read as false and true.
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith("<xs:element name='e'><xs:simpleType><xs:restriction base='xs:boolean'>"
                                              "<xs:pattern value='0|1'/></xs:restriction></xs:simpleType>"
                                              "</xs:element>")}),
              VORX_OK);
    // Decoded only, from hand-made bytes. The type is anonymous and has no sub-types, so the value
    // follows SE(e) directly: 0 01 is 0x20, the form "0", and 0 11 is 0x60, the form "1". The
    // decoder gives false and true for them.
    for (const auto& form : {std::make_pair((unsigned char)0x20, "false"), std::make_pair((unsigned char)0x60, "true")}) {
        DecodeSetup setup(opts);
        setup.schema = gen.get();
        const DecodeOutcome out = decodeStream({0x80, form.first}, setup);
        ASSERT_EQ(out.result, VORX_PARSING_COMPLETE) << out.where;
        // Keeps the access to events[2], the character event, within the list.
        ASSERT_GE(out.events.size(), 3u);
        EXPECT_EQ(out.events[2].value, form.second);
    }
}

/* A value outside the enumeration is refused before any bit of it is
 * written, for every kind. */
TEST(Enumerations, ValuesOutsideAreRefusedBeforeAnyBit)
{
    // Element r holds six children in a fixed order, each with an enumeration of a single value of
    // another kind. The serializer is called directly and not through replayTrace, so that the
    // write position can be read between two calls.
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:element name='r'><xs:complexType><xs:sequence>"
                  "<xs:element name='d'><xs:simpleType><xs:restriction base='xs:decimal'>"
                  "<xs:enumeration value='1.5'/></xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='f'><xs:simpleType><xs:restriction base='xs:float'>"
                  "<xs:enumeration value='1.5'/></xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='t'><xs:simpleType><xs:restriction base='xs:dateTime'>"
                  "<xs:enumeration value='2024-01-01T10:00:00Z'/></xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='i'><xs:simpleType><xs:restriction base='xs:integer'>"
                  "<xs:enumeration value='4'/></xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='b'><xs:simpleType><xs:restriction base='xs:boolean'>"
                  "<xs:enumeration value='true'/></xs:restriction></xs:simpleType></xs:element>"
                  "<xs:element name='x'><xs:simpleType><xs:restriction base='xs:hexBinary'>"
                  "<xs:enumeration value='0F'/></xs:restriction></xs:simpleType></xs:element>"
                  "</xs:sequence></xs:complexType></xs:element>")}),
              VORX_OK);
    char buf[256];
    EXIStream strm;
    serialize.initHeader(&strm);
    strm.header.opts.enumOpt = ENUM_OPT_STRICT;
    BinaryBuffer b{buf, sizeof buf, 0, {nullptr, nullptr}};
    ASSERT_EQ(serialize.initStream(&strm, b, gen.get()), VORX_OK);
    ASSERT_EQ(serialize.exiHeader(&strm), VORX_OK);
    ASSERT_EQ(serialize.startDocument(&strm), VORX_OK);
    String uri{const_cast<CharType*>("urn:t"), 5}, empty{nullptr, 0};
    // r is global, its children local and unqualified.
    auto element = [&](const char* name, const String* ns) {
        static String local;
        local = String{const_cast<CharType*>(name), 1};
        EXITypeClass vt;
        return serialize.startElement(&strm, QName{ns, &local, &empty}, &vt);
    };
    ASSERT_EQ(element("r", &uri), VORX_OK);
    // Stands for 2 January 2024, 10:00:00 with a zone of zero: tm_year counts from 1900, so 124 is
    // 2024, and the month is left at 0 for January. Only the day differs from the enumerated
    // value.
    VORXDateTime other{};
    other.dateTime.tm_year = 124;
    other.dateTime.tm_mday = 2;
    other.dateTime.tm_hour = 10;
    other.presenceMask = TZONE_PRESENCE;
    const struct
    {
        const char* name;
        // outside is a value the enumeration does not have, inside one that it has. For t both use
        // the variable other, and inside sets the day to 1 first, so the two have to be called in
        // this order.
        std::function<errorCode()> outside, inside;
    } kinds[] = {
        {"d", [&] { return serialize.decimalData(&strm, Decimal{16, -1}); },
         [&] { return serialize.decimalData(&strm, Decimal{150, -2}); }},
        {"f", [&] { return serialize.floatData(&strm, Float{1, 0}); },
         [&] { return serialize.floatData(&strm, Float{15, -1}); }},
        {"t", [&] { return serialize.dateTimeData(&strm, other); },
         [&] {
             other.dateTime.tm_mday = 1;
             return serialize.dateTimeData(&strm, other);
         }},
        {"i", [&] { return serialize.intData(&strm, 5); }, [&] { return serialize.intData(&strm, 4); }},
        {"b", [&] { return serialize.booleanData(&strm, FALSE); }, [&] { return serialize.booleanData(&strm, TRUE); }},
        {"x", [&] { return serialize.binaryData(&strm, "\x10", 1); },
         [&] { return serialize.binaryData(&strm, "\x0F", 1); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(element(k.name, &empty), VORX_OK);
        // The position in the buffer is a byte index and a bit within that byte; both are kept, as
        // either may change when a value is written.
        const Index bytes = strm.context.bufferIndx;
        const unsigned char bits = strm.context.bitPointer;
        // After the refusal the position must be as before, and then the same element takes a
        // proper value. This shows that a caller can go on after a refused value without a damaged
        // stream.
        EXPECT_EQ(k.outside(), VORX_INVALID_EXI_INPUT);
        EXPECT_EQ(strm.context.bufferIndx, bytes);
        EXPECT_EQ(strm.context.bitPointer, bits);
        // One value of one position: no bits at all.
        EXPECT_EQ(k.inside(), VORX_OK);
        EXPECT_EQ(strm.context.bufferIndx, bytes);
        EXPECT_EQ(strm.context.bitPointer, bits);
        ASSERT_EQ(serialize.endElement(&strm), VORX_OK);
    }
    // Closing r and the document checks that the grammar has reached the end of r's sequence, so
    // the six refusals have not upset the state of the serializer.
    ASSERT_EQ(serialize.endElement(&strm), VORX_OK);
    ASSERT_EQ(serialize.endDocument(&strm), VORX_OK);
    EXPECT_EQ(serialize.closeEXIStream(&strm), VORX_OK);
}

} // namespace

namespace {

// A schema with only a type has no SE(qname) to offer at the top, so the single production of the
// document grammar is the wildcard, which takes any root element.
TEST(Conversion, NoGlobalElementsLeaveSEStarAlone)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith("<xs:complexType name='T'/>")}), VORX_OK);
    const GrammarRule& r0 = gen.get()->docGrammar.rule[0];
    ASSERT_EQ(r0.pCount, 1u);
    EXPECT_EQ(GET_PROD_EXI_EVENT(r0.production[0].content), EVENT_SE_ALL);
}

/* Local names are qualified by their form, else by the document's
 * default; global ones always. */
TEST(Conversion, LocalElementsTakeTheirFormsNamespace)
{
    // The schema has no elementFormDefault, so u is in no namespace and is listed by its bare
    // name, q asks for the target namespace itself, and g is global and has it through the
    // reference. The listing shows a URI before a local name only where there is one.
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(
                  "<xs:element name='e'><xs:complexType><xs:sequence><xs:element name='u'/>"
                  "<xs:element name='q' form='qualified'/><xs:element ref='t:g'/></xs:sequence></xs:complexType>"
                  "</xs:element><xs:element name='g' type='xs:int'/>")}),
              VORX_OK);
    VORXSchema* s = gen.get();
    const std::vector<std::string> states = describeGrammarStates(s, globalElementGrammar(s, "urn:t", "e"));
    // At least three states are needed before they are read by index; ASSERT stops the test here
    // if the grammar came out shorter.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], "start: 0 SE(u)->s1");
    EXPECT_EQ(states[1], "s1: 0 SE(urn:t q)->s2");
    EXPECT_EQ(states[2], "s2: 0 SE(urn:t g)->s3");
}

} // namespace

namespace {

struct ExampleCase
{
    const char* name;
    const char* body; // the content of the complex type of element e
    std::vector<std::string> states;
};

/* Small content models, with the grammars EXI 1.0 §8.5.4 gives them. */
const ExampleCase EXAMPLES[] = {
    {"choiceOfOneElementTwice",
     "<xs:choice><xs:element name='a'/><xs:element name='a'/></xs:choice>",
     {"start: 0 SE(a)->s1", "s1: 0 EE"}},
    {"mixedWithOptionalAttribute",
     "<xs:sequence><xs:element name='a'/></xs:sequence><xs:attribute name='q'/>",
     {"start: 0 AT(q)[string]->s1 | 1 SE(a)->s2 | 2 CH[untyped]->s3",
      "s1 (tag): 0 SE(a)->s2 | 1 CH[untyped]->s3", "s2: 0 EE | 1 CH[untyped]->s2",
      "s3: 0 SE(a)->s2 | 1 CH[untyped]->s3"}},
};

class Examples : public ::testing::TestWithParam<ExampleCase>
{
};

// In the choice of a and a, both branches start with the same element and must become one
// production with one code. In the mixed case, text before a leads to s3, which no longer offers
// the attribute, since none may follow text; s2, after a, returns to itself on text and can end.
TEST_P(Examples, GiveTheStandardGrammar)
{
    const ExampleCase& c = GetParam();
    // The start of the case name decides whether the type is mixed, so renaming a case can change
    // the schema that is tested.
    const bool mixed = std::string(c.name).find("mixed") == 0;
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(std::string("<xs:element name='e'><xs:complexType") +
                                              (mixed ? " mixed='true'>" : ">") + c.body +
                                              "</xs:complexType></xs:element>")}),
              VORX_OK);
    VORXSchema* s = gen.get();
    EXPECT_EQ(describeGrammarStates(s, globalElementGrammar(s, "urn:t", "e")), c.states);
}

INSTANTIATE_TEST_SUITE_P(Cases, Examples, ::testing::ValuesIn(EXAMPLES),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) { return info.param.name; });

} // namespace

/* ------------------------------------------------------------------ */
/* A restriction of a union is a union: in strict mode its elements take
 * xsi:type (EXI 1.0 §8.5.4.4.2), and its values stay strings. The streams
 * are written out field by field by the rules of the standard. */

namespace {

// Five global elements whose event codes follow their sorted names: a is 0, c is 1, e is 2, i is 3
// and u is 4. The value +10 shows which representation is used: as an integer it would come back
// as 10, as a string it keeps its sign.
const char* const UNION_SCHEMA =
    "<xs:simpleType name='U'><xs:union memberTypes='xs:int xs:time'/></xs:simpleType>"
    "<xs:simpleType name='E'><xs:restriction base='t:U'>"
    "<xs:enumeration value='+10'/><xs:enumeration value='12:00:00'/></xs:restriction></xs:simpleType>"
    // An anonymous restriction of the union.
    "<xs:element name='a'><xs:simpleType><xs:restriction base='t:U'>"
    "<xs:enumeration value='12:00:00'/></xs:restriction></xs:simpleType></xs:element>"
    // Simple content of a complex type: the type is not a simple type, so
    // it is not a union, and has no named sub-types.
    "<xs:element name='c'><xs:complexType><xs:simpleContent><xs:extension base='t:E'/>"
    "</xs:simpleContent></xs:complexType></xs:element>"
    "<xs:element name='e' type='t:E'/>"
    // A restriction of an inline union.
    "<xs:element name='i'><xs:simpleType><xs:restriction><xs:simpleType>"
    "<xs:union memberTypes='xs:int xs:time'/></xs:simpleType><xs:enumeration value='+10'/>"
    "</xs:restriction></xs:simpleType></xs:element>"
    "<xs:element name='u' type='t:U'/>";

/* An n-bit field of a stream; byte-aligned it takes whole octets. */
struct Field
{
    // Written with the most significant bit first through bitsOf.
    uint64_t value;
    // Width in bit-packed form. Zero-width productions are left out of the lists altogether.
    unsigned bits;
};

using Fields = std::vector<Field>;

// Joins two field lists, so that an expected stream can be written as a sum in the order of its
// parts. The left side is taken by value and extended, which leaves the operands of the caller
// unchanged.
Fields operator+(Fields a, const Fields& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* Header 0x80, then the fields. */
std::vector<unsigned char> streamOf(const Fields& body, bool aligned)
{
    // Byte-aligned, each width is rounded up to whole octets: (bits + 7) / 8 * 8 makes 1 and 3
    // into 8, and 17 into 24. Bit-packed, the fields follow one another without gaps.
    std::string bits = bitsOf(0x80, 8);
    for (const Field& f : body)
        bits += bitsOf(f.value, aligned ? (f.bits + 7) / 8 * 8 : f.bits);
    return bitsToBytes(bits);
}

/* A new string value: its length + 2, then its ASCII characters. */
Fields newString(const std::string& s)
{
    // The offset of 2 leaves 0 and 1 free for the two kinds of string table hits. "+10" gives 5
    // and then three characters. The length has a single octet, which holds for the short texts
    // used here.
    Fields f{{s.size() + 2, 8}};
    for (char c : s)
        f.push_back({(unsigned char)c, 8});
    return f;
}

// Encodes and decodes each case in four forms, strict or not and bit-packed or byte-aligned,
// against bytes put together from the fields of the standard. The field lists are written once;
// lone and xsiType absorb the difference between strict and non-strict, and streamOf the one
// between the alignments.
TEST(Unions, RestrictionsOfAUnionAreUnions)
{
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({schemaWith(UNION_SCHEMA)}), VORX_OK);
    // An xsi:type attribute in trace form that ends after the namespace of the type, so that a
    // case only has to append the local name, such as int or time.
    const std::string XSI_TYPE =
        "AT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\t\t{http://www.w3.org/2001/XMLSchema}";
    for (const bool strict : {true, false}) {
        for (const bool aligned : {false, true}) {
            SCOPED_TRACE(std::string(strict ? "strict" : "non-strict") + (aligned ? ", byte-aligned" : ", bit-packed"));
            const Fields none;
            // SE of a, c, e, i, u: 5 productions and SE(*) in DocContent.
            auto se = [](uint64_t code) { return Fields{{code, 3}}; };
            // The one production of a rule: 1 bit beside a second level,
            // which every rule has in non-strict mode; none without.
            const Fields onlyCode = {{0, 1}};
            const Fields lone = strict ? none : onlyCode;
            // xsi:type: the escape of rule 0, then its place in the second
            // level: alone in strict mode; after EE among 7 otherwise.
            const Fields xsiType = Fields{{1, 1}} + (strict ? none : Fields{{1, 3}});
            // The type's QName: URI 3 of 5 as 4 in 3 bits, a local-name hit
            // (0) and its id among the 46 built-in names in 6 bits.
            auto builtIn = [](uint64_t ln) { return Fields{{4, 3}, {0, 8}, {ln, 6}}; };
            // Hours, minutes and seconds packed as (12 * 64 + 0) * 64 + 0, which is 49152, in 17
            // bits. In three octets that is 00 C0 00, which reads alike in either octet order. The
            // two single bits say that neither fraction nor zone follows.
            const Fields time12 = {{(12 * 64) * 64, 17}, {0, 1}, {0, 1}}; // no fraction, no zone
            const struct
            {
                const char* name;
                std::string events;
                Fields body;
            } cases[] = {
                {"restriction", "SE\turn:t\te\t\nCH\t+10\n", se(2) + onlyCode + newString("+10") + lone},
                {"union", "SE\turn:t\tu\t\nCH\t+10\n", se(4) + onlyCode + newString("+10") + lone},
                {"restriction of an inline union", "SE\turn:t\ti\t\nCH\t+10\n",
                 se(3) + onlyCode + newString("+10") + lone},
                {"anonymous restriction", "SE\turn:t\ta\t\nCH\t12:00:00\n",
                 se(0) + onlyCode + newString("12:00:00") + lone},
                // CH alone, and no second level in strict mode.
                {"simple content", "SE\turn:t\tc\t\nCH\t+10\n", se(1) + lone + newString("+10") + lone},
                // A type grammar has no xsi:type of its own in strict mode,
                // named sub-types or not (int has some, time none).
                {"restriction as int", "SE\turn:t\te\t\n" + XSI_TYPE + "int\nCH\t10\n",
                 se(2) + xsiType + builtIn(29) + lone + Fields{{0, 1}, {10, 8}} + lone},
                {"restriction as time", "SE\turn:t\te\t\n" + XSI_TYPE + "time\nCH\t12:00:00\n",
                 se(2) + xsiType + builtIn(40) + lone + time12 + lone},
                {"anonymous restriction as int", "SE\turn:t\ta\t\n" + XSI_TYPE + "int\nCH\t-3\n",
                 se(0) + xsiType + builtIn(29) + lone + Fields{{1, 1}, {2, 8}} + lone},
            };
            EXIOptions opts;
            makeDefaultOpts(&opts);
            // The two options are bits of one byte and can be combined; the cast takes the result
            // of the int arithmetic back to the field's type.
            opts.enumOpt = (unsigned char)((strict ? ENUM_OPT_STRICT : 0) | (aligned ? ENUM_OPT_BYTE_ALIGNMENT : 0));
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                std::vector<TraceEvent> events;
                std::string error;
                // The events of a case lack the start of the document and the last two ends, which
                // are the same for all of them and are added here.
                ASSERT_TRUE(parseTrace("SD\n" + c.events + "EE\nED\n", events, &error)) << error;
                const std::vector<unsigned char> want = streamOf(c.body, aligned);
                expectRoundTrip(gen.get(), events, opts, BinaryForm::BASE64, &want);
            }
            // Element c has a complex type without named sub-types, so in strict mode its grammar
            // has no production for xsi:type and the encoder must refuse the attribute. In
            // non-strict mode every first rule has one in its second level, so the check would not
            // hold there.
            if (strict) {
                // No xsi:type for the complex type.
                std::vector<TraceEvent> events;
                std::string error;
                ASSERT_TRUE(parseTrace("SD\nSE\turn:t\tc\t\n" + XSI_TYPE + "int\nCH\t10\nEE\nED\n", events, &error))
                    << error;
                std::vector<unsigned char> bytes;
                EXPECT_EQ(replayTrace(events, opts, gen.get(), BinaryForm::BASE64, bytes, false),
                          VORX_INCONSISTENT_PROC_STATE);
            }
        }
    }
}

} // namespace

/* ------------------------------------------------------------------ */
/* Content types that a derivation takes from its base (XML Schema
 * Structures §3.4.2): a complex-content extension that adds no particle
 * has its base's content, mixed or not, and the ur-type's when it extends
 * xs:anyType; a simple-content restriction may give a mixed, emptiable
 * base a simple type of its own. Each document is coded with options out
 * of band, default and strict, bit-packed and byte-aligned; the vectors
 * marked "independent" are those of other processors, the rest are
 * written out from the event codes of the grammars. */

namespace {

// Like schemaWith but for a chosen namespace, with the prefix p and elementFormDefault qualified.
// The documents can therefore put all their elements in one default namespace.
std::string schemaIn(const std::string& ns, const std::string& body)
{
    return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:p='" + ns + "' targetNamespace='" + ns +
           "' elementFormDefault='qualified'>" + body + "</xs:schema>";
}

// base is mixed with an optional d. ext adds only an attribute and does not say mixed itself, so
// text inside an element of type ext is allowed only if the content, mixed or not, is taken from
// base.
const char* const MIXED_BASE = "<xs:complexType name='base' mixed='true'><xs:sequence>"
                               "<xs:element name='d' type='xs:string' minOccurs='0'/></xs:sequence></xs:complexType>"
                               "<xs:complexType name='ext'><xs:complexContent><xs:extension base='p:base'>"
                               "<xs:attribute name='a' type='xs:string'/></xs:extension></xs:complexContent>"
                               "</xs:complexType>";

struct DerivedContentCase
{
    const char* name;
    std::string schema;
    const char* document;
    // The same document in the four option sets, in the order bit-packed, strict, byte-aligned,
    // and byte-aligned strict. Each is the whole stream with its header byte.
    std::vector<unsigned char> bitPacked, strict, aligned, alignedStrict;
};

/* num gives its base, defined by `definitions`, a simple content of int:
 * CH[int], then EE; 12 is a sign and an Unsigned Integer. */
DerivedContentCase intRestrictionOf(const char* name, const std::string& base, const std::string& definitions)
{
    // Read against the bit-packed stream: the header, SE(e) as 0, CH as 0 beside its second level,
    // the sign 0, 12 in eight bits, and EE as 0. In strict mode CH and EE stand alone in their
    // rules and take no bits, which leaves SE(e), the sign and the number.
    return {name,
            schemaIn("urn:q", definitions + "<xs:complexType name='num'><xs:simpleContent><xs:restriction base='" +
                                  base +
                                  "'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
                                  "</xs:restriction></xs:simpleContent></xs:complexType>"
                                  "<xs:element name='e' type='p:num'/>"),
            "<e xmlns='urn:q'>12</e>",
            bitsToBytes("10000000 0 0 0 00001100 0"),
            bitsToBytes("10000000 0 0 00001100"),
            {0x80, 0x00, 0x00, 0x00, 0x0c, 0x00},
            {0x80, 0x00, 0x00, 0x0c}};
}

// To read a row, take the byte-aligned form of the first: 80 header, 00 SE(e), 00 AT(a), 03 78 the
// string x with its length plus 2, 02 CH, 06 and four characters for text, 01 EE. Strict and
// non-strict agree here because each code fits one octet either way. Bit-packed they differ: the
// first rule has four productions, which take 2 bits in strict mode, and 3 with the escape to the
// second level.
const DerivedContentCase DERIVED_CONTENT_CASES[] = {
    /* ext's first rule: AT(a) 0, SE(d) 1, EE 2, CH 3; after AT(a) and
     * after CH: SE(d) 0, EE 1, CH 2 (independent). */
    {"mixedBaseThroughAttributeOnlyExtension",
     schemaIn("urn:m", std::string(MIXED_BASE) + "<xs:element name='e' type='p:ext'/>"),
     "<e xmlns='urn:m' a='x'>text</e>",
     {0x80, 0x00, 0x37, 0x88, 0x19, 0xd1, 0x95, 0xe1, 0xd1},
     {0x80, 0x00, 0x6f, 0x10, 0x33, 0xa3, 0x2b, 0xc3, 0xa2},
     {0x80, 0x00, 0x00, 0x03, 0x78, 0x02, 0x06, 0x74, 0x65, 0x78, 0x74, 0x01},
     {0x80, 0x00, 0x00, 0x03, 0x78, 0x02, 0x06, 0x74, 0x65, 0x78, 0x74, 0x01}},
    /* ext2 extends ext with nothing and mixed="false": ext's content still,
     * after SE(f) 1 of SE(e), SE(f), SE(*). */
    {"chainOfEmptyExtensions",
     schemaIn("urn:m", std::string(MIXED_BASE) +
                           "<xs:complexType name='ext2'><xs:complexContent mixed='false'>"
                           "<xs:extension base='p:ext'/></xs:complexContent></xs:complexType>"
                           "<xs:element name='e' type='p:ext'/><xs:element name='f' type='p:ext2'/>"),
     "<f xmlns='urn:m' a='x'>text</f>",
     bitsToBytes("10000000 01 000 00000011 01111000 10 00000110 01110100 01100101 01111000 01110100 01"),
     bitsToBytes("10000000 01 00 00000011 01111000 10 00000110 01110100 01100101 01111000 01110100 01"),
     {0x80, 0x01, 0x00, 0x03, 0x78, 0x02, 0x06, 0x74, 0x65, 0x78, 0x74, 0x01},
     {0x80, 0x01, 0x00, 0x03, 0x78, 0x02, 0x06, 0x74, 0x65, 0x78, 0x74, 0x01}},
    /* The ur-type's content and wildcard: AT(op) 0, AT(*) 1, SE(*) 2, EE 3,
     * CH 4; after AT(op): AT(*) 0, SE(*) 1, EE 2, CH 3; after CH: SE(*) 0,
     * EE 1, CH 2 (independent). */
    {"anyTypeExtensionWithAttribute",
     schemaIn("urn:a", "<xs:complexType name='base'><xs:complexContent><xs:extension base='xs:anyType'>"
                       "<xs:attribute name='op' type='xs:string'/></xs:extension></xs:complexContent>"
                       "</xs:complexType><xs:element name='e' type='p:base'/>"),
     "<e xmlns='urn:a' op='eq'>text</e>",
     {0x80, 0x00, 0x46, 0x57, 0x16, 0x0c, 0xe8, 0xca, 0xf0, 0xe8, 0x80},
     {0x80, 0x00, 0x46, 0x57, 0x1c, 0x19, 0xd1, 0x95, 0xe1, 0xd1},
     {0x80, 0x00, 0x00, 0x04, 0x65, 0x71, 0x03, 0x06, 0x74, 0x65, 0x78, 0x74, 0x01},
     {0x80, 0x00, 0x00, 0x04, 0x65, 0x71, 0x03, 0x06, 0x74, 0x65, 0x78, 0x74, 0x01}},
    /* Any elements, then z: the first rule holds AT(*) 0, SE(z) 1, SE(*) 2,
     * CH 3 and no EE; after CH: SE(z) 0, SE(*) 1, CH 2; after z: EE 0,
     * CH 1. z's string: CH beside the second level, which xsi:type gives
     * it in strict mode too (string has named sub-types); then EE, alone
     * in strict mode. */
    {"anyTypeExtensionWithParticles",
     schemaIn("urn:p", "<xs:complexType name='seq' mixed='true'><xs:complexContent>"
                       "<xs:extension base='xs:anyType'><xs:sequence><xs:element name='z' type='xs:string'/>"
                       "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
                       "<xs:element name='e' type='p:seq'/>"),
     "<e xmlns='urn:p'>text<z>v</z></e>",
     bitsToBytes("10000000 0 011 00000110 01110100 01100101 01111000 01110100 00 0 00000011 01110110 0 00"),
     bitsToBytes("10000000 0 11 00000110 01110100 01100101 01111000 01110100 00 0 00000011 01110110 0"),
     {0x80, 0x00, 0x03, 0x06, 0x74, 0x65, 0x78, 0x74, 0x00, 0x00, 0x03, 0x76, 0x00, 0x00},
     {0x80, 0x00, 0x03, 0x06, 0x74, 0x65, 0x78, 0x74, 0x00, 0x00, 0x03, 0x76, 0x00}},
    /* str's first rule: AT(op) 0, CH 1; then CH; then EE, each alone in
     * strict mode (independent; byte-aligned strict written out). */
    {"simpleContentRestrictionOfMixedEmptiableBase",
     schemaIn("urn:b", "<xs:complexType name='base' mixed='true'><xs:sequence>"
                       "<xs:element name='x' type='xs:string' minOccurs='0'/></xs:sequence>"
                       "<xs:attribute name='op' type='xs:string'/></xs:complexType>"
                       "<xs:complexType name='str'><xs:simpleContent><xs:restriction base='p:base'>"
                       "<xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType>"
                       "</xs:restriction></xs:simpleContent></xs:complexType>"
                       "<xs:element name='e' type='p:str'/>"),
     "<e xmlns='urn:b' op='eq'>text</e>",
     {0x80, 0x00, 0x8c, 0xae, 0x20, 0x67, 0x46, 0x57, 0x87, 0x40},
     {0x80, 0x01, 0x19, 0x5c, 0x41, 0x9d, 0x19, 0x5e, 0x1d, 0x00},
     {0x80, 0x00, 0x00, 0x04, 0x65, 0x71, 0x00, 0x06, 0x74, 0x65, 0x78, 0x74, 0x00},
     {0x80, 0x00, 0x00, 0x04, 0x65, 0x71, 0x06, 0x74, 0x65, 0x78, 0x74}},
    /* The ur-type is mixed and emptiable too. */
    intRestrictionOf("simpleContentRestrictionOfAnyType", "xs:anyType", ""),
    /* A choice without members is emptiable. */
    intRestrictionOf("simpleContentRestrictionOfMixedEmptyChoice", "p:B",
                     "<xs:complexType name='B' mixed='true'><xs:choice/></xs:complexType>"),
    /* amount2 adds nothing to amount and so has its simple content, which
     * small restricts to 0..100: a 7-bit integer; cur comes from amount. */
    {"simpleContentThroughAttributeOnlyExtension",
     schemaIn("urn:s", "<xs:complexType name='amount'><xs:simpleContent><xs:extension base='xs:int'>"
                       "<xs:attribute name='cur' type='xs:string'/></xs:extension></xs:simpleContent>"
                       "</xs:complexType><xs:complexType name='amount2'><xs:complexContent>"
                       "<xs:extension base='p:amount'/></xs:complexContent></xs:complexType>"
                       "<xs:complexType name='small'><xs:simpleContent><xs:restriction base='p:amount2'>"
                       "<xs:minInclusive value='0'/><xs:maxInclusive value='100'/></xs:restriction>"
                       "</xs:simpleContent></xs:complexType><xs:element name='e' type='p:small'/>"),
     "<e xmlns='urn:s' cur='E'>12</e>",
     bitsToBytes("10000000 0 00 00000011 01000101 0 0001100 0"),
     bitsToBytes("10000000 0 0 00000011 01000101 0001100"),
     {0x80, 0x00, 0x00, 0x03, 0x45, 0x00, 0x0c, 0x00},
     {0x80, 0x00, 0x00, 0x03, 0x45, 0x0c}},
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print a parameter.
// Without it a failing case would be shown as the raw bytes of the struct. It has to be in the
// same namespace as the type.
void PrintTo(const DerivedContentCase& c, std::ostream* os)
{
    *os << c.name;
}

class DerivedContent : public ::testing::TestWithParam<DerivedContentCase>
{
};

// Generates the schema once and runs the document through all four option sets. expectRoundTrip
// compares the encoder's output with the listed bytes and decodes those same bytes, so both
// directions are tied to the vectors and not to each other.
TEST_P(DerivedContent, IsCodedAsTheBaseGivesIt)
{
    const DerivedContentCase& c = GetParam();
    GeneratedSchema gen;
    ASSERT_EQ(gen.generateFromXsd({c.schema}), VORX_OK);
    const std::vector<TraceEvent> events = eventsWithoutPrefixes(c.document);
    const struct
    {
        const char* name;
        unsigned char enumOpt;
        // A reference into the parameter, which lives for the whole test, so the vectors are not
        // copied. The forms array must not outlive c.
        const std::vector<unsigned char>& bytes;
    } forms[] = {
        {"bit-packed", 0, c.bitPacked},
        {"strict", ENUM_OPT_STRICT, c.strict},
        {"byte-aligned", ENUM_OPT_BYTE_ALIGNMENT, c.aligned},
        {"byte-aligned, strict", ENUM_OPT_BYTE_ALIGNMENT | ENUM_OPT_STRICT, c.alignedStrict},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        EXIOptions opts;
        makeDefaultOpts(&opts);
        // Options are set on both sides by the test and are not read from the stream, which is why
        // each vector starts with the same single header byte.
        opts.enumOpt = f.enumOpt;
        expectRoundTrip(gen.get(), events, opts, BinaryForm::BASE64, &f.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DerivedContent, ::testing::ValuesIn(DERIVED_CONTENT_CASES),
                         [](const ::testing::TestParamInfo<DerivedContentCase>& info) { return info.param.name; });

} // namespace
