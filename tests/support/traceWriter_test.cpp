/*
 * Checks the trace writer by calling its callbacks by hand and comparing the text it produces.
 * WriterDriver builds the string and QName arguments, calls through the filled handler table and
 * passes its own writer as app_data. Some tests cover event order, lists and refusals, others call
 * the value formatters directly with tables of inputs. The last one loads corpus traces, plays
 * them back as callbacks through deliverTrace and expects the same text again, so parsing,
 * delivery and writing have to agree.
 */
#include "traceWriter.h"

#include <gtest/gtest.h>

#include <climits>

#include "dateTimeValues.h"

namespace {

// The result borrows the characters of s, so s must outlive the callback that gets it. Empty text
// becomes a null pointer with length 0, which also exercises the writer's null handling.
String str(const std::string& s)
{
    return String{s.empty() ? nullptr : const_cast<CharType*>(s.data()), s.size()};
}

/* Calls the writer's callbacks as a parser would. */
struct WriterDriver
{
    TraceWriter writer;
    // Value-initialised, then filled in the constructor. The table holds no writer, which is why
    // each call passes &writer itself.
    ContentHandler h{};

    explicit WriterDriver(bool prefixes = false, BinaryForm form = BinaryForm::BASE64) : writer(prefixes, form)
    {
        TraceWriter::fillHandler(&h);
    }

    errorCode se(const std::string& uri, const std::string& local, const std::string* prefix = nullptr)
    {
        // The QName points at these locals, which is enough because the writer copies the texts
        // before the callback returns. A null prefix argument means no prefix part at all, unlike
        // a pointer to an empty string.
        String u = str(uri), l = str(local), p = prefix ? str(*prefix) : String{nullptr, 0};
        return h.startElement(QName{&u, &l, prefix ? &p : nullptr}, &writer);
    }
    errorCode at(const std::string& uri, const std::string& local, const std::string* prefix = nullptr)
    {
        // Success here means the attribute was accepted, not recorded: it shows up in the trace
        // after the next value.
        String u = str(uri), l = str(local), p = prefix ? str(*prefix) : String{nullptr, 0};
        return h.attribute(QName{&u, &l, prefix ? &p : nullptr}, &writer);
    }
    errorCode ns(const std::string& uri, const std::string& prefix, bool local)
    {
        return h.namespaceDeclaration(str(uri), str(prefix), local ? TRUE : FALSE, &writer);
    }
    errorCode chars(const std::string& v) { return h.stringData(str(v), &writer); }
    errorCode qname(const std::string& uri, const std::string& local, const std::string* prefix)
    {
        String u = str(uri), l = str(local), p = prefix ? str(*prefix) : String{nullptr, 0};
        return h.qnameData(QName{&u, &l, prefix ? &p : nullptr}, &writer);
    }
};

TEST(TraceWriter, WritesTheCorpusLinesOfAPrefixedDocument)
{
    // Prefixes are preserved here, so the type value below comes out as "a:T" and not in the
    // braces form.
    WriterDriver d(true);
    const std::string a = "a", xsi = "xsi", empty;
    const std::string xsiNs = "http://www.w3.org/2001/XMLSchema-instance";
    ASSERT_EQ(d.h.startDocument(&d.writer), VORX_OK);
    // the start tag's prefix arrives with the NS that has local-element-ns 1
    ASSERT_EQ(d.se("urn:a", "root", nullptr), VORX_OK);
    // This NS reaches back to the SE already recorded and fills in "a", which is why the expected
    // SE line has a prefix that was not delivered with it.
    ASSERT_EQ(d.ns("urn:a", "a", true), VORX_OK);
    // With the flag off the NS is recorded but must leave the prefix of root at "a".
    ASSERT_EQ(d.ns(xsiNs, "xsi", false), VORX_OK);
    ASSERT_EQ(d.at(xsiNs, "type", &xsi), VORX_OK);
    // The QName completes the waiting type attribute; with no attribute pending it would become a
    // CH event.
    ASSERT_EQ(d.qname("urn:a", "T", &a), VORX_OK);
    ASSERT_EQ(d.at("", "attr", &empty), VORX_OK);
    ASSERT_EQ(d.chars("v\tw"), VORX_OK);
    // The attribute before has its value, so this second text is character data and closes the
    // start tag.
    ASSERT_EQ(d.chars(" text\n"), VORX_OK);
    // an NS further down leaves the SE of the parent alone
    ASSERT_EQ(d.se("urn:a", "child", &a), VORX_OK);
    // The end tag closes child's start tag. Without that, the next NS would rename child to prefix
    // "b".
    ASSERT_EQ(d.h.endElement(&d.writer), VORX_OK);
    ASSERT_EQ(d.ns("urn:b", "b", true), VORX_OK);
    ASSERT_EQ(d.h.endElement(&d.writer), VORX_OK);
    ASSERT_EQ(d.h.endDocument(&d.writer), VORX_OK);

    // The tab in the attribute and the newline in the text are expected as backslash escapes,
    // since raw ones would break up the fields and lines.
    EXPECT_EQ(d.writer.text(), "SD\n"
                               "SE\turn:a\troot\ta\n"
                               "NS\turn:a\ta\t1\n"
                               "NS\thttp://www.w3.org/2001/XMLSchema-instance\txsi\t0\n"
                               "AT\thttp://www.w3.org/2001/XMLSchema-instance\ttype\txsi\ta:T\n"
                               "AT\t\tattr\t\tv\\tw\n"
                               "CH\t text\\n\n"
                               "SE\turn:a\tchild\ta\n"
                               "EE\n"
                               "NS\turn:b\tb\t1\n"
                               "EE\n"
                               "ED\n");
    EXPECT_EQ(d.writer.protocolError(), "");
}

TEST(TraceWriter, QNameValuesFollowThePrefixOption)
{
    const std::string xs = "xs", empty;
    struct Case
    {
        bool prefixes;
        std::string uri, local;
        const std::string* prefix;
        std::string expected;
    };
    // The cases cross the option with a null, an empty and a filled prefix. A null and an empty
    // prefix must give the same text, and a colon inside a local name passes through untouched.
    const Case cases[] = {
        {false, "http://www.w3.org/2001/XMLSchema", "string", nullptr, "{http://www.w3.org/2001/XMLSchema}string"},
        {false, "", "test2:complex", nullptr, "{}test2:complex"},
        {false, "urn:a", "t", &xs, "{urn:a}t"}, // a prefix the stream does not preserve is not shown
        {true, "http://www.w3.org/2001/XMLSchema", "list", &xs, "xs:list"},
        {true, "", "boolean", &empty, "boolean"},
        {true, "", "boolean", nullptr, "boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // p is built even when there is no prefix, but the QName then gets a null pointer and not
        // the address of an empty string.
        String u = str(c.uri), l = str(c.local), p = c.prefix ? str(*c.prefix) : String{nullptr, 0};
        EXPECT_EQ(formatQNameValue(QName{&u, &l, c.prefix ? &p : nullptr}, c.prefixes), c.expected);
    }
}

TEST(TraceWriter, ListItemsMakeOneValue)
{
    WriterDriver d;
    ASSERT_EQ(d.se("", "e"), VORX_OK);
    ASSERT_EQ(d.at("", "ints"), VORX_OK);
    // The list belongs to the waiting attribute: the integers are collected and the AT event
    // appears with the third one.
    ASSERT_EQ(d.h.listData(VALUE_TYPE_INTEGER_CLASS, 3, &d.writer), VORX_OK);
    ASSERT_EQ(d.h.intData(1, &d.writer), VORX_OK);
    ASSERT_EQ(d.h.intData(-22, &d.writer), VORX_OK);
    ASSERT_EQ(d.h.intData(333, &d.writer), VORX_OK);
    // Accepted only because the third integer ended the list and completed the attribute before.
    ASSERT_EQ(d.at("", "none"), VORX_OK);
    // A count of 0 completes the attribute at once with an empty value, so no item call follows.
    ASSERT_EQ(d.h.listData(VALUE_TYPE_STRING_CLASS, 0, &d.writer), VORX_OK);
    // No attribute is waiting any more, so this list becomes a CH event.
    ASSERT_EQ(d.h.listData(VALUE_TYPE_BOOLEAN_CLASS, 2, &d.writer), VORX_OK);
    ASSERT_EQ(d.h.booleanData(TRUE, &d.writer), VORX_OK);
    ASSERT_EQ(d.h.booleanData(FALSE, &d.writer), VORX_OK);
    ASSERT_EQ(d.h.endElement(&d.writer), VORX_OK);
    EXPECT_EQ(d.writer.text(), "SE\t\te\t\n"
                               "AT\t\tints\t\t1 -22 333\n"
                               "AT\t\tnone\t\t\n"
                               "CH\ttrue false\n"
                               "EE\n");
}

TEST(TraceWriter, RefusesEventsWhileAValueIsPending)
{
    {
        WriterDriver d;
        ASSERT_EQ(d.se("", "e"), VORX_OK);
        ASSERT_EQ(d.at("", "a"), VORX_OK);
        // The attribute still waits for its value, so the end tag is refused and not recorded.
        EXPECT_EQ(d.h.endElement(&d.writer), VORX_INCONSISTENT_PROC_STATE);
        // The message has to name the refused event, not the attribute that was waiting.
        EXPECT_NE(d.writer.protocolError().find("EE"), std::string::npos) << d.writer.protocolError();
    }
    {
        WriterDriver d;
        ASSERT_EQ(d.h.listData(VALUE_TYPE_INTEGER_CLASS, 2, &d.writer), VORX_OK);
        ASSERT_EQ(d.h.intData(1, &d.writer), VORX_OK);
        // One of two items has arrived, so the list is still open and a start tag is refused.
        EXPECT_EQ(d.se("", "e"), VORX_INCONSISTENT_PROC_STATE);
        // The refusal before did not reset the list: one item is still due, so a nested list is
        // refused as well.
        EXPECT_EQ(d.h.listData(VALUE_TYPE_INTEGER_CLASS, 1, &d.writer), VORX_INCONSISTENT_PROC_STATE);
    }
    {
        WriterDriver d;
        ASSERT_EQ(d.at("", "a"), VORX_OK);
        // Attributes have a check of their own, apart from the one for other events, so this path
        // needs its own case.
        EXPECT_EQ(d.at("", "b"), VORX_INCONSISTENT_PROC_STATE);
    }
}

TEST(TraceValueForms, FloatsAndDecimals)
{
    struct Case
    {
        int64_t mantissa;
        int16_t exponent;
        std::string asFloat, asDecimal;
    };
    // Each pair goes through both formatters. The float form prints the pair as it is, while the
    // decimal form moves the point: -123456 with -3 gives "-123.456". Exponent -16384 is special
    // to floats alone; as a decimal, mantissa 1 gives 16383 zeros and then the 1. INT64_MIN checks
    // the magnitude that has no positive int64 counterpart.
    const Case cases[] = {
        {1, 120, "1E120", "1" + std::string(120, '0') + ".0"},
        {123, 0, "123E0", "123.0"},
        {-1, -120, "-1E-120", "-0." + std::string(119, '0') + "1"},
        {-123456, -3, "-123456E-3", "-123.456"},
        {123000456, -6, "123000456E-6", "123.000456"},
        {5, -1, "5E-1", "0.5"},
        {-5, -1, "-5E-1", "-0.5"},
        {7, -3, "7E-3", "0.007"},
        {150, -2, "150E-2", "1.5"}, // trailing fraction zeros go
        {0, 0, "0E0", "0.0"},
        {INT64_MIN, 0, "-9223372036854775808E0", "-9223372036854775808.0"},
        {1, -16384, "INF", "0." + std::string(16383, '0') + "1"},
        {-1, -16384, "-INF", "-0." + std::string(16383, '0') + "1"},
        {0, -16384, "NaN", "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asFloat);
        // One value serves both calls, which works because the float and decimal parameters accept
        // the same struct.
        EXIFloat v{c.mantissa, c.exponent};
        EXPECT_EQ(formatFloatValue(v), c.asFloat);
        EXPECT_EQ(formatDecimalValue(v), c.asDecimal);
    }
}

TEST(TraceValueForms, DateTimesInTheCorpusForms)
{
    const int A = ABSENT;
    struct Case
    {
        VORXDateTime v;
        std::string expected;
    };
    // Month 0 selects the day-only form and day 0 drops the day, while A leaves a field out. Zones
    // are hours * 64 + minutes, so 12 * 64 + 34 reads "+12:34". A fraction with offset 6 has seven
    // digits, so 1818 needs three leading zeros; offset 2 with 120 keeps its last zero.
    const Case cases[] = {
        {withZone(makeDateTime(2009, 4, 1, A, A, A), -(3 * 64 + 25)), "2009-04-01-03:25"},
        {makeDateTime(2009, 4, 1, 12, 34, 56), "2009-04-01T12:34:56"},
        {withZone(makeDateTime(2009, 4, 1, 12, 34, 56), 0), "2009-04-01T12:34:56Z"},
        {withZone(withFraction(makeDateTime(2009, 4, 1, 12, 34, 56), 6, 1234), 64),
         "2009-04-01T12:34:56.0001234+01:00"},
        {makeDateTime(A, 0, 15, A, A, A), "---15"},
        {makeDateTime(A, 7, 0, A, A, A), "--07"},
        {withZone(makeDateTime(A, 7, 0, A, A, A), 12 * 64 + 34), "--07+12:34"},
        {withZone(makeDateTime(A, 1, 1, A, A, A), -30), "--01-01-00:30"},
        {makeDateTime(1, A, A, A, A, A), "0001"},
        {makeDateTime(-1980, A, A, A, A, A), "-1980"},
        {makeDateTime(2009, 6, 0, A, A, A), "2009-06"},
        {withZone(makeDateTime(2009, 6, 0, A, A, A), 64), "2009-06+01:00"},
        {withZone(makeDateTime(1809, 2, 0, A, A, A), 0), "1809-02Z"},
        {withZone(makeDateTime(A, A, A, 0, 0, 0), 0), "00:00:00Z"},
        {withFraction(makeDateTime(A, A, A, 12, 34, 59), 2, 123), "12:34:59.123"},
        {withZone(withFraction(makeDateTime(A, A, A, 23, 59, 59), 6, 1818), 12 * 64 + 34),
         "23:59:59.0001818+12:34"},
        {withFraction(makeDateTime(A, A, A, 1, 2, 3), 2, 120), "01:02:03.120"},
        {makeDateTime(A, A, A, A, A, A), "[dateTime without fields]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatDateTimeValue(c.v), c.expected);
    }
}

TEST(TraceValueForms, BinaryIntegerBoolean)
{
    const std::string hi = "hi!", sample = "Sample value.", one = "a", two = "ab";
    auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    // The lengths cover each remainder of the division by three: 3 bytes need no padding, 13 and 1
    // leave one byte and end in "==", and 2 leave two and end in "=".
    EXPECT_EQ(formatBinaryValue(bytes(hi), hi.size(), BinaryForm::BASE64), "aGkh");
    EXPECT_EQ(formatBinaryValue(bytes(sample), sample.size(), BinaryForm::BASE64), "U2FtcGxlIHZhbHVlLg==");
    EXPECT_EQ(formatBinaryValue(bytes(one), 1, BinaryForm::BASE64), "YQ==");
    EXPECT_EQ(formatBinaryValue(bytes(two), 2, BinaryForm::BASE64), "YWI=");
    // With length 0 the pointer is not read, so null is allowed.
    EXPECT_EQ(formatBinaryValue(nullptr, 0, BinaryForm::BASE64), "");
    // The first byte is below 0x10 to show that its leading zero is kept.
    const unsigned char h[] = {0x07, 0x5B, 0xCD, 0x15};
    EXPECT_EQ(formatBinaryValue(h, sizeof h, BinaryForm::HEX), "075BCD15");

    // The value needs more than 32 bits, so a narrower conversion on the way would show.
    EXPECT_EQ(formatIntegerValue(11235451351531351LL), "11235451351531351");
    EXPECT_EQ(formatIntegerValue(-552), "-552");
    EXPECT_EQ(formatIntegerValue(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(formatBooleanValue(TRUE), "true");
    EXPECT_EQ(formatBooleanValue(FALSE), "false");

    // The same bytes through the callback prove that the form given to the constructor reaches the
    // formatter; without an attribute they make a CH event.
    WriterDriver d(false, BinaryForm::HEX);
    ASSERT_EQ(d.h.binaryData(reinterpret_cast<const char*>(h), sizeof h, &d.writer), VORX_OK);
    EXPECT_EQ(d.writer.text(), "CH\t075BCD15\n");
}

/* Plays a corpus trace into the writer the way a decoder delivers it: an SE
 * whose prefix an NS with local-element-ns 1 names comes without prefix. */
void deliverTrace(const std::vector<TraceEvent>& events, WriterDriver& d)
{
    const std::string xsiNs = "http://www.w3.org/2001/XMLSchema-instance";
    // Tracks which prefixes are bound at each point, as type values in the trace are text and have
    // to be resolved to a URI before delivery.
    NamespaceScopes scopes;
    for (size_t i = 0; i < events.size(); ++i) {
        const TraceEvent& ev = events[i];
        SCOPED_TRACE("event " + std::to_string(i) + ": " + formatTraceEvent(ev));
        switch (ev.kind) {
        case TraceKind::SD: ASSERT_EQ(d.h.startDocument(&d.writer), VORX_OK); break;
        case TraceKind::ED: ASSERT_EQ(d.h.endDocument(&d.writer), VORX_OK); break;
        case TraceKind::EE:
            // Bindings made inside the element end with it, so each EE undoes the scope opened by
            // its SE.
            scopes.endElement();
            ASSERT_EQ(d.h.endElement(&d.writer), VORX_OK);
            break;
        case TraceKind::SE: {
            // The scope opens before the NS events that follow, so their bindings belong to this
            // element.
            scopes.startElement();
            bool namedByNs = false;
            // Looks ahead through the unbroken run of NS events after the SE. If one has the flag
            // set, the prefix is withheld and the writer must restore it from that NS for the
            // texts to match.
            for (size_t j = i + 1; j < events.size() && events[j].kind == TraceKind::NS; ++j)
                namedByNs = namedByNs || events[j].localElementNs;
            ASSERT_EQ(d.se(ev.uri, ev.local, namedByNs ? nullptr : &ev.prefix), VORX_OK);
            break;
        }
        case TraceKind::NS:
            // Declared before later attributes are reached, so a type value can use a prefix bound
            // on its own element.
            scopes.declare(ev.prefix, ev.uri);
            ASSERT_EQ(d.ns(ev.uri, ev.prefix, ev.localElementNs), VORX_OK);
            break;
        case TraceKind::AT:
            ASSERT_EQ(d.at(ev.uri, ev.local, &ev.prefix), VORX_OK);
            // An xsi:type value goes through the QName callback; sending it as a string would skip
            // the formatting under test.
            if (ev.uri == xsiNs && ev.local == "type") {
                TypeQName q;
                std::string error;
                ASSERT_TRUE(parseTypeQName(ev.value, scopes, q, &error)) << error;
                // A missing prefix is passed as null, which keeps it distinct from a prefix that
                // is present.
                ASSERT_EQ(d.qname(q.uri, q.local, q.hasPrefix ? &q.prefix : nullptr), VORX_OK);
            } else {
                ASSERT_EQ(d.chars(ev.value), VORX_OK);
            }
            break;
        case TraceKind::CH: ASSERT_EQ(d.chars(ev.value), VORX_OK); break;
        default: FAIL() << "no such events in the corpus";
        }
    }
}

TEST(TraceWriterCorpus, ReproducesEveryTraceFromItsCallbacks)
{
    // A missing corpus skips the test, whereas a corpus folder without trace files fails it below;
    // otherwise the loop would pass without checking anything.
    if (!conformanceCorpusPresent())
        GTEST_SKIP() << "conformance corpus not found at " << conformanceDir();
    std::vector<std::string> files = conformanceTraceFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<TraceEvent> events;
        std::string error;
        ASSERT_TRUE(loadTrace(path, events, &error)) << error;
        // Takes the name after the last slash, so folder names can't influence the option. Without
        // a slash rfind gives npos, and adding 1 wraps to 0, the whole path.
        std::string name = path.substr(path.rfind('/') + 1);
        // The trace doesn't state its options, so the file name decides whether type values keep
        // their prefixes.
        WriterDriver d(name.find("prefixes") != std::string::npos);
        // A fatal assertion in the helper returns from the helper alone, so the comparison below
        // still runs and shows how far the text got.
        deliverTrace(events, d);
        // Both sides go through formatTrace, so this compares the events and not the exact bytes
        // of the file.
        EXPECT_EQ(d.writer.text(), formatTrace(events));
    }
}

} // namespace
