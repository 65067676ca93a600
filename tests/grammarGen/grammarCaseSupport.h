/*
 * Takes a grammar from a few builder calls to lines of text that a test can compare with expected
 * ones. The fixture's one schema record holds the name tables and the memory list; the builders
 * enter names there and write their results into PG holders supplied by the test. A finished
 * proto-grammar goes through normalized(), which runs the steps one by one and renders the result,
 * or through build(), whose grammar the test can pass to render(). The expected lines come from
 * expectedStates(), so render() and the case files have to keep to the same format.
 */
#ifndef VORX_TEST_GRAMMARCASESUPPORT_H
#define VORX_TEST_GRAMMARCASESUPPORT_H

/* Building schema-informed grammars by hand in tests: a schema record with
 * names, proto-grammars that release themselves, and a text form of a
 * grammar that walks it from its start rule. */

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "initSchemaInstance.h"
#include "protoGrammars.h"
#include "sTables.h"
#include "schemaRelease.h"
#include "stringManipulate.h"

/* A proto-grammar that is destroyed with its holder. */
struct PG
{
    /* Zeroed from the start, because the destructor also runs on holders that were never filled,
       such as the wildcard of a complex type without one. Copying is deleted since two holders of
       the same rules would destroy them twice. */
    ProtoGrammar g{};
    PG() = default;
    PG(const PG&) = delete;
    PG& operator=(const PG&) = delete;
    ~PG() { destroyProtoGrammar(&g); }
};

/* googletest makes a new fixture object for each test, so names entered by one test are not seen
   by another. PG holders local to a test body are destroyed before TearDown releases the schema. */
class GrammarFixture : public ::testing::Test
{
protected:
    VORXSchema schema{};

    void SetUp() override { ASSERT_EQ(initSchema(&schema, INIT_SCHEMA_SCHEMA_ENABLED), VORX_OK); }
    void TearDown() override { releaseSchema(&schema); }

    /* Helpers that return a value check with EXPECT, because a fatal ASSERT compiles only in
       functions returning void. A failure here is recorded and the test carries on. */
    String text(const char* s)
    {
        String out;
        EXPECT_EQ(asciiToString(s, &out, &schema.memList, TRUE), VORX_OK);
        return out;
    }

    /* Looks the namespace up before adding it, so asking twice for the same one gives the same id
       and no second entry. */
    SmallIndex uri(const char* u)
    {
        SmallIndex id = 0;
        if (!lookupUri(&schema.uriTable, text(u), &id)) {
            EXPECT_EQ(addUriEntry(&schema.uriTable, text(u), &id), VORX_OK);
        }
        return id;
    }

    QNameID name(const char* u, const char* local)
    {
        QNameID q{uri(u), 0};
        /* Taken after uri() has run: that call may add an entry to the URI table, and a pointer
           fetched earlier might no longer point into it. */
        LnTable* ln = &schema.uriTable.uri[q.uriId].lnTable;
        if (!lookupLn(ln, text(local), &q.lnId)) {
            EXPECT_EQ(addLnEntry(ln, text(local), &q.lnId), VORX_OK);
        }
        return q;
    }

    /* The id of a built-in type by its name. */
    Index type(const char* xsdName)
    {
        Index id = INDEX_MAX;
        /* The id of the name in the XML Schema namespace serves as the type id; typeText() goes
           the same way back from id to name. */
        EXPECT_TRUE(lookupLn(&schema.uriTable.uri[XML_SCHEMA_NAMESPACE_ID].lnTable, text(xsdName), &id));
        return id;
    }

    /* An element particle of one element (grammar index gr). */
    void element(PG& out, QNameID q, int minOccurs = 1, int maxOccurs = 1, Index gr = 1000)
    {
        /* The grammar index goes into the term but is not part of what render() prints, so the
           default of 1000 does for tests that compare text. */
        QNameIDGrIndx e{q, gr};
        /* The bare term is needed only to make the particle and is destroyed on return, here as in
           the other builders. What the caller keeps is the particle in out. */
        PG term;
        ASSERT_EQ(createElementTermGrammar(&term.g, &e, 1, &schema.uriTable), VORX_OK);
        ASSERT_EQ(createParticleGrammar(minOccurs, maxOccurs, &term.g, &out.g), VORX_OK);
    }

    /* The members stay with their holders in the test; the array made here lends their addresses
       for the call. The occurrence bounds apply to the group as a whole, not to its members. */
    void sequence(PG& out, std::initializer_list<PG*> members, int minOccurs = 1, int maxOccurs = 1)
    {
        std::vector<ProtoGrammar*> arr;
        for (PG* m : members)
            arr.push_back(&m->g);
        PG group;
        ASSERT_EQ(createSequenceModelGroupsGrammar(arr.data(), (unsigned)arr.size(), &group.g), VORX_OK);
        ASSERT_EQ(createParticleGrammar(minOccurs, maxOccurs, &group.g, &out.g), VORX_OK);
    }

    void alternatives(PG& out, std::initializer_list<PG*> members, bool all, int minOccurs = 1,
                      int maxOccurs = 1)
    {
        std::vector<ProtoGrammar*> arr;
        for (PG* m : members)
            arr.push_back(&m->g);
        ProtoGrammarArray pga{};
        /* Borrows the vector's storage, so nothing may be added to arr between here and the call
           that reads pga. */
        pga.pg = arr.data();
        pga.count = arr.size();
        PG group;
        ASSERT_EQ(all ? createAllModelGroupsGrammar(&pga, &group.g) : createChoiceModelGroupsGrammar(&pga, &group.g),
                  VORX_OK);
        ASSERT_EQ(createParticleGrammar(minOccurs, maxOccurs, &group.g, &out.g), VORX_OK);
    }

    void wildcard(PG& out, std::initializer_list<const char*> namespaces, int minOccurs = 1, int maxOccurs = 1)
    {
        std::vector<String> ns;
        for (const char* n : namespaces)
            ns.push_back(text(n));
        PG term;
        ASSERT_EQ(createWildcardTermGrammar(ns.data(), ns.size(), &schema.uriTable, &term.g), VORX_OK);
        ASSERT_EQ(createParticleGrammar(minOccurs, maxOccurs, &term.g, &out.g), VORX_OK);
    }

    void attribute(PG& out, QNameID q, Index typeId, bool required = false)
    {
        ASSERT_EQ(createAttributeUseGrammar(required ? TRUE : FALSE, typeId, &out.g, q), VORX_OK);
    }

    /* A complex type from attribute uses (sorted here, as the caller of
     * createComplexTypeGrammar does), an optional attribute wildcard over
     * the given namespaces ({} for ##any) and content. */
    void complexType(PG& out, std::vector<PG*> uses, PG* content, bool mixed, bool anyAttribute = false,
                     std::initializer_list<const char*> wildcardNs = {})
    {
        UriTable* uris = &schema.uriTable;
        /* The sort key is the name in the first production of the first rule, so each use must
           already be built, with its attribute there. uses is the method's own copy: the caller's
           order is untouched, and equal names keep the order they were given in. */
        std::stable_sort(uses.begin(), uses.end(), [uris](PG* a, PG* b) {
            return compareQNameID(&a->g.rule[0].prod[0].qnameId, &b->g.rule[0].prod[0].qnameId, uris) < 0;
        });
        std::vector<ProtoGrammar*> arr;
        for (PG* u : uses)
            arr.push_back(&u->g);
        /* Declared outside the if because arr points to it until createComplexTypeGrammar has run.
           Its single rule starts with just an EE, so the wildcard part can end without matching an
           attribute. */
        PG wild;
        if (anyAttribute) {
            ProtoRuleEntry* rule = nullptr;
            ASSERT_EQ(createProtoGrammar(2, &wild.g), VORX_OK);
            ASSERT_EQ(addProtoRule(&wild.g, 5, &rule), VORX_OK);
            ASSERT_EQ(addEEProduction(rule), VORX_OK);
            arr.push_back(&wild.g);
            /* The wildcard productions go on the first rule of every grammar in arr, the
               wildcard's own included. Two uses and two namespaces make three grammars with two
               AT(uri *) productions added to each; with no namespaces each gets one AT(*). This
               changes the caller's holders, so a use passed here should not be taken again for a
               type without the wildcard. */
            for (ProtoGrammar* g : arr) {
                if (wildcardNs.size() == 0) {
                    ASSERT_EQ(addProduction(&g->rule[0], EVENT_AT_ALL, INDEX_MAX, QNameID{URI_MAX, LN_MAX}, 0),
                              VORX_OK);
                }
                for (const char* n : wildcardNs)
                    ASSERT_EQ(addProduction(&g->rule[0], EVENT_AT_URI, INDEX_MAX, QNameID{uri(n), LN_MAX}, 0),
                              VORX_OK);
            }
        }
        ProtoGrammarArray pga{};
        pga.pg = arr.data();
        pga.count = arr.size();
        ASSERT_EQ(createComplexTypeGrammar(&pga, content == nullptr ? nullptr : &content->g, mixed ? TRUE : FALSE,
                                           &out.g),
                  VORX_OK);
    }

    /* A grammar of one empty rule, which it returns. */
    ProtoRuleEntry* oneRule(PG& pg, Index prodDim)
    {
        /* The returned rule belongs to pg, so it may be filled only while pg lives, and pg must
           not hold a grammar already. */
        ProtoRuleEntry* r = nullptr;
        EXPECT_EQ(createProtoGrammar(1, &pg.g), VORX_OK);
        EXPECT_EQ(addProtoRule(&pg.g, prodDim, &r), VORX_OK);
        return r;
    }

    /* pg normalized, coded and converted, without the flags of storing. */
    std::vector<std::string> normalized(PG& pg)
    {
        EXIGrammar g{};
        /* The order matters: codes are assigned to the normalized productions, and the conversion
           takes over the coded ones. The first two steps work on pg itself, which is therefore
           changed afterwards. */
        EXPECT_EQ(normalizeProtoGrammar(&pg.g), VORX_OK);
        assignCodes(&pg.g, &schema.uriTable);
        EXPECT_EQ(convertProtoGrammar(&schema.memList, &pg.g, &g), VORX_OK);
        return render(g);
    }

    EXIGrammar build(PG& pg, bool nillable = false)
    {
        EXIGrammar g{};
        EXPECT_EQ(buildEXIGrammar(&schema.memList, &schema.uriTable, &pg.g, nillable ? TRUE : FALSE, &g), VORX_OK);
        return g;
    }

    std::string qnameText(QNameID q)
    {
        /* Strings carry a length, so the text is built from pointer and length. Name a in urn:t
           gives "urn:t a"; in the empty namespace it is plain "a". */
        const UriEntry& u = schema.uriTable.uri[q.uriId];
        const String& ln = u.lnTable.ln[q.lnId].lnStr;
        std::string local(ln.str, ln.length);
        if (u.uriStr.length == 0)
            return local;
        return std::string(u.uriStr.str, u.uriStr.length) + " " + local;
    }

    std::string uriText(SmallIndex id)
    {
        const String& s = schema.uriTable.uri[id].uriStr;
        return s.length == 0 ? "\"\"" : std::string(s.str, s.length);
    }

    std::string typeText(Index typeId)
    {
        /* Several types may share a representation: int and integer both print as "integer", so
           text alone does not tell them apart. A type not listed gives "?" and needs an entry here
           before a case can use it. */
        static const std::map<std::string, std::string> representation = {
            {"string", "string"},   {"integer", "integer"}, {"int", "integer"},
            {"float", "float"},     {"decimal", "decimal"}, {"boolean", "boolean"},
            {"date", "dateTime(date)"}, {"anySimpleType", "string"}};
        if (typeId == INDEX_MAX)
            return "untyped";
        const String& n = schema.uriTable.uri[XML_SCHEMA_NAMESPACE_ID].lnTable.ln[typeId].lnStr;
        auto it = representation.find(std::string(n.str, n.length));
        return it == representation.end() ? "?" : it->second;
    }

    /* The grammar in the form of the grammar-case files: states named in the
     * order a breadth-first walk from the start reaches them, productions in
     * event-code order. */
    std::vector<std::string> render(const EXIGrammar& g)
    {
        /* Names are given when a state is first reached, so s1, s2 and so on depend on the event
           codes and not on where the rules are stored. A rule that cannot be reached from rule 0
           gets no line. */
        std::map<Index, std::string> names;
        std::deque<Index> queue{0};
        std::vector<Index> order;
        names[0] = "start";
        int next = 1;
        while (!queue.empty()) {
            const Index r = queue.front();
            queue.pop_front();
            order.push_back(r);
            const GrammarRule& rule = g.rule[r];
            for (Index code = 0; code < rule.pCount; code++) {
                /* Productions are stored in reverse of their codes: with pCount 3, code 0 is
                   production[2] and code 2 is production[0]. */
                const Index t = GET_PROD_NON_TERM(rule.production[rule.pCount - 1 - code].content);
                /* A state is queued once, when it gets its name, which ends the walk on grammars
                   with loops. A production without a following state, such as an EE, adds nothing. */
                if (t != GR_VOID_NON_TERMINAL && names.find(t) == names.end()) {
                    names[t] = "s" + std::to_string(next++);
                    queue.push_back(t);
                }
            }
        }
        std::vector<std::string> lines;
        for (Index r : order) {
            const GrammarRule& rule = g.rule[r];
            std::string line = names[r];
            /* Marks the rules from 1 up to the content index; the start rule is left unmarked. The
               test is on the rule's index in the grammar, not on its s-number: with a content
               index of 2, rules 1 and 2 are marked whatever their names. */
            if (r != 0 && r <= GET_CONTENT_INDEX(g.props))
                line += " (tag)";
            line += ":";
            for (Index code = 0; code < rule.pCount; code++) {
                const Production& p = rule.production[rule.pCount - 1 - code];
                /* Builds lines such as "start: 0 SE(a)->s1 | 1 EE". */
                line += (code == 0 ? " " : " | ") + std::to_string(code) + " " + productionText(p);
                const Index t = GET_PROD_NON_TERM(p.content);
                if (t != GR_VOID_NON_TERMINAL)
                    line += "->" + names[t];
            }
            lines.push_back(line);
        }
        return lines;
    }

    std::string productionText(const Production& p)
    {
        switch (GET_PROD_EXI_EVENT(p.content)) {
        case EVENT_AT_QNAME: return "AT(" + qnameText(p.qnameId) + ")[" + typeText(p.typeId) + "]";
        case EVENT_AT_URI: return "AT(" + uriText(p.qnameId.uriId) + " *)";
        case EVENT_AT_ALL: return "AT(*)";
        case EVENT_SE_QNAME: return "SE(" + qnameText(p.qnameId) + ")";
        case EVENT_SE_URI: return "SE(" + uriText(p.qnameId.uriId) + " *)";
        case EVENT_SE_ALL: return "SE(*)";
        case EVENT_EE: return "EE";
        case EVENT_CH: return "CH[" + typeText(p.typeId) + "]";
        default: return "?";
        }
    }
};

/* The state lines of one element's block in a grammar-case file, without
 * the label; empty when the file is missing. */
inline std::vector<std::string> expectedStates(const std::string& file, const std::string& label)
{
    std::ifstream in(std::string(VORX_SHARED_DIR) + "/design/grammar-cases/" + file);
    std::vector<std::string> lines;
    std::string line;
    /* The two spaces end the label, so "order" does not pick up the lines of "orders". The line
       "order  s1: 0 EE" comes back as "s1: 0 EE"; lines of the block without a colon are not
       states and are passed over. */
    const std::string prefix = label + "  ";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0 && line.find(':') != std::string::npos)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

#endif
