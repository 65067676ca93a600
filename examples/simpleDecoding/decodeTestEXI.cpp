#include "decodeTestEXI.h"

#include <climits>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EXIParser.h"
#include "errorHandle.h"

#define INPUT_BUFFER_SIZE 200

/* The XML form names namespaces p0 to p9, in order of first use. */
#define MAX_PREFIXES 10

/* EXI 1.0 §7.1.4: this exponent marks the special values of a Float. */
#define FLOAT_SPECIAL_EXPONENT (-16384)

namespace {

const char* const XML_NAMESPACE_URI = "http://www.w3.org/XML/1998/namespace";
/* The namespace of namespace declarations, which no prefix may be bound to
 * (Namespaces in XML 1.0 §3). */
const char* const XMLNS_NAMESPACE_URI = "http://www.w3.org/2000/xmlns/";

/* One open element of the XML form: its qualified name, the prefixes its
 * start tag declares and the attributes it holds, by URI and local name. */
struct ElementScope
{
    std::string name;
    std::vector<unsigned char> declared;
    std::set<std::pair<std::string, std::string>> attributes;
};

} // namespace

/* The printing state handed to every callback. */
struct appData
{
    unsigned char outputFormat;
    /* The next value belongs to the attribute just started. */
    unsigned char expectAttributeData;
    /* A start tag is printed without its closing '>'. */
    unsigned char unclosedElement;
    std::vector<ElementScope> stack;
    /* URI of the prefix p<i>, and how many open start tags declare it. */
    std::vector<std::string> prefixes;
    std::vector<unsigned int> declaredIn;
    /* A list value: the items still to come, and whether one came. */
    unsigned int listItemsLeft;
    bool inList;
    bool listItemSeen;
    /* XML form: the attribute whose value is being collected. */
    std::string attrName;
    std::string attrValue;
    /* The parser, asked for the type of a binary value. */
    const Parser* parser;
};

namespace {

appData* stateOf(void* app_data)
{
    return static_cast<appData*>(app_data);
}

std::string toStd(const String* s)
{
    return s == nullptr || s->str == nullptr ? std::string() : std::string(s->str, s->length);
}

/* A callback must not let an exception through the parser: running out of
 * memory ends parsing with a code. */
template <typename Body> errorCode guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VORX_MEMORY_ALLOCATION_ERROR;
    }
}

void print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
}

/* ----------------------------------------------------------- XML text */

/* Text as XML writes it: markup characters escaped, and characters that XML
 * 1.0 cannot carry at all (C0 controls other than tab, line feed and
 * carriage return; U+FFFE, U+FFFF) replaced by U+FFFD. In an attribute,
 * tab and line feed are references too, or a reader would turn them into
 * spaces; a carriage return always is, or it would become a line feed. */
std::string escapeXml(const std::string& text, bool inAttribute)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = (unsigned char)text[i];
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '\r': out += "&#13;"; continue;
        case '"':
            out += inAttribute ? "&quot;" : "\"";
            continue;
        case '\t':
            out += inAttribute ? "&#9;" : "\t";
            continue;
        case '\n':
            out += inAttribute ? "&#10;" : "\n";
            continue;
        default: break;
        }
        const bool nonCharacter = c == 0xEF && i + 2 < text.size() && (unsigned char)text[i + 1] == 0xBF &&
                                  ((unsigned char)text[i + 2] == 0xBE || (unsigned char)text[i + 2] == 0xBF);
        if (c < 0x20 || nonCharacter) {
            out += "\xEF\xBF\xBD";
            if (nonCharacter)
                i += 2;
            continue;
        }
        out += (char)c;
    }
    return out;
}

/* The code point at name[*i], advancing *i past it. The decoder hands over
 * well-formed UTF-8, so the lead byte gives the length. */
uint32_t nextCodePoint(const std::string& name, size_t* i)
{
    const unsigned char b0 = (unsigned char)name[*i];
    const size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b0 : n == 2 ? b0 & 0x1F : n == 3 ? b0 & 0x0F : b0 & 0x07;
    for (size_t k = 1; k < n && *i + k < name.size(); k++)
        cp = (cp << 6) | ((unsigned char)name[*i + k] & 0x3F);
    *i += n;
    return cp;
}

/* The name characters of XML 1.0 (fifth edition), within the Basic
 * Multilingual Plane: names with characters beyond it are refused too, as
 * common XML parsers do. The colon is left out: an NCName. */
bool isNameStartChar(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD);
}

bool isNameChar(uint32_t c)
{
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

/* A name that is no NCName would make the output ill-formed, so the XML
 * form refuses it. */
bool isXmlName(const std::string& name)
{
    size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        const uint32_t c = nextCodePoint(name, &i);
        if (!(first ? isNameStartChar(c) : isNameChar(c)))
            return false;
        first = false;
    }
    return !first;
}

/* The index of `ns` in the prefix table, adding it when new (*prxHit FALSE).
 * TRUE when the table is full and `ns` is not in it. */
boolean lookupPrefix(appData* aData, const std::string& ns, unsigned char* prxHit, unsigned char* prefixIndex)
{
    for (size_t i = 0; i < aData->prefixes.size(); i++) {
        if (aData->prefixes[i] == ns) {
            *prxHit = TRUE;
            *prefixIndex = (unsigned char)i;
            return FALSE;
        }
    }
    if (aData->prefixes.size() >= MAX_PREFIXES)
        return TRUE;
    *prxHit = FALSE;
    *prefixIndex = (unsigned char)aData->prefixes.size();
    aData->prefixes.push_back(ns);
    aData->declaredIn.push_back(0);
    return FALSE;
}

/* The prefix through which the open start tag refers to `ns`, declared in
 * that tag unless an open ancestor already does: a prefix is in scope only
 * inside the element that declares it. The XML namespace is bound to "xml"
 * and is never declared. */
errorCode prefixFor(appData* aData, const std::string& ns, std::string* prefix, std::string* declarations)
{
    if (ns == XML_NAMESPACE_URI) {
        *prefix = "xml";
        return VORX_OK;
    }
    unsigned char hit = FALSE;
    unsigned char index = 0;
    if (lookupPrefix(aData, ns, &hit, &index))
        return VORX_HANDLER_STOP;
    *prefix = "p" + std::to_string(index);
    if (aData->declaredIn[index] == 0) {
        aData->declaredIn[index]++;
        aData->stack.back().declared.push_back(index);
        *declarations += " xmlns:" + *prefix + "=\"" + escapeXml(ns, true) + "\"";
    }
    return VORX_OK;
}

/* The qualified name of an element or attribute in the open start tag. */
errorCode qualifiedName(appData* aData, const QName& qname, std::string* name, std::string* declarations)
{
    const std::string local = toStd(qname.localName);
    if (!isXmlName(local)) {
        fprintf(stderr, "\nNot an XML name: %s", local.c_str());
        return VORX_HANDLER_STOP;
    }
    const std::string ns = toStd(qname.uri);
    if (ns == XMLNS_NAMESPACE_URI) {
        fprintf(stderr, "\nA name in the namespace of namespace declarations: %s", local.c_str());
        return VORX_HANDLER_STOP;
    }
    if (ns.empty()) {
        *name = local;
        return VORX_OK;
    }
    std::string prefix;
    errorCode err = prefixFor(aData, ns, &prefix, declarations);
    if (err != VORX_OK)
        return err;
    *name = prefix + ":" + local;
    return VORX_OK;
}

void closeStartTag(appData* aData)
{
    if (aData->unclosedElement) {
        print(">");
        aData->unclosedElement = 0;
    }
}

/* ------------------------------------------------------------- values */

std::string twoDigits(int v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

/* hh:mm:ss, with the fraction digits as the stream gives them. */
std::string timeText(const VORXDateTime& dt)
{
    const struct tm& t = dt.dateTime;
    std::string s = twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" + twoDigits(t.tm_sec);
    if (dt.presenceMask & FRACT_PRESENCE) {
        // value has offset + 1 digits after the point, zeros on the left
        std::string digits = std::to_string(dt.fSecs.value);
        const size_t width = (size_t)dt.fSecs.offset + 1;
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        s += "." + digits;
    }
    return s;
}

/* A date-time value of any kind: only the fields the stream carries (the
 * decoder marks absent ones with INT_MIN), in XML Schema's lexical forms. */
std::string dateTimeText(const VORXDateTime& dt)
{
    const struct tm& t = dt.dateTime;
    const bool hasYear = t.tm_year != INT_MIN;
    const bool hasMonthDay = t.tm_mon != INT_MIN && t.tm_mday != INT_MIN;
    const bool hasTime = t.tm_hour != INT_MIN;
    std::string s;
    if (hasYear) {
        const long long year = (long long)t.tm_year + 1900;
        char buf[32];
        snprintf(buf, sizeof buf, year < 0 ? "-%04lld" : "%04lld", year < 0 ? -year : year);
        s = buf;
    }
    if (hasMonthDay) {
        const int month = t.tm_mon + 1; // 0 for a gDay
        const int day = t.tm_mday;      // 0 for a gMonth or gYearMonth
        if (month == 0) {
            s += "---" + twoDigits(day);
        } else {
            s += (hasYear ? "-" : "--") + twoDigits(month);
            if (day != 0)
                s += "-" + twoDigits(day);
        }
    }
    if (hasTime)
        s += (hasYear || hasMonthDay ? "T" : "") + timeText(dt);
    if (dt.presenceMask & TZONE_PRESENCE) {
        const int zone = dt.TimeZone;
        const int magnitude = zone < 0 ? -zone : zone;
        s += std::string(zone < 0 ? "-" : "+") + twoDigits(magnitude / 64) + ":" + twoDigits(magnitude % 64);
    }
    return s;
}

/* The trace's form of a float or a decimal: mantissa and exponent of ten,
 * "%lldE%d", the special floats included (their exponent is
 * FLOAT_SPECIAL_EXPONENT). */
std::string mantissaExponentText(Integer mantissa, int16_t exponent)
{
    return std::to_string((long long)mantissa) + "E" + std::to_string((int)exponent);
}

/* A float as XML Schema writes a double: the same form, the special values
 * by their names. */
std::string xmlFloatText(Float f)
{
    if (f.exponent == FLOAT_SPECIAL_EXPONENT)
        return f.mantissa == 1 ? "INF" : f.mantissa == -1 ? "-INF" : "NaN";
    return mantissaExponentText(f.mantissa, f.exponent);
}

/* mantissa times ten to the exponent, written as XML Schema writes a
 * decimal: digits, a point, at least one fraction digit. */
std::string decimalText(Decimal d)
{
    const bool negative = d.mantissa < 0;
    const uint64_t magnitude = negative ? 0 - (uint64_t)d.mantissa : (uint64_t)d.mantissa;
    std::string digits = std::to_string(magnitude);
    std::string integral;
    std::string fraction;
    if (d.exponent >= 0) {
        integral = magnitude == 0 ? "0" : digits + std::string((size_t)d.exponent, '0');
    } else {
        const size_t k = (size_t)(-(int)d.exponent);
        if (digits.size() < k + 1)
            digits.insert(0, k + 1 - digits.size(), '0');
        integral = digits.substr(0, digits.size() - k);
        fraction = digits.substr(digits.size() - k);
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    return (negative ? "-" : "") + integral + "." + (fraction.empty() ? "0" : fraction);
}

std::string base64Text(const unsigned char* bytes, size_t n)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t group = (uint32_t)bytes[i] << 16;
        if (i + 1 < n)
            group |= (uint32_t)bytes[i + 1] << 8;
        if (i + 2 < n)
            group |= bytes[i + 2];
        s += digits[(group >> 18) & 63];
        s += digits[(group >> 12) & 63];
        s += i + 1 < n ? digits[(group >> 6) & 63] : '=';
        s += i + 2 < n ? digits[group & 63] : '=';
    }
    return s;
}

/* xs:hexBinary's canonical form: two upper-case hex digits a byte. */
std::string hexText(const unsigned char* bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

/* Ends the value of the current attribute. The XML form prints the whole
 * attribute now, with any declaration its name needs, so that a list's
 * items stand in one attribute. */
errorCode finishAttribute(appData* aData)
{
    aData->expectAttributeData = 0;
    if (aData->outputFormat == OUT_EXI) {
        print("\"\n");
        return VORX_OK;
    }
    print(" " + aData->attrName + "=\"" + aData->attrValue + "\"");
    return VORX_OK;
}

/* One value, or one item of a list value, given as its text: it completes
 * the pending attribute, or is character data. `xmlText` is the text the XML
 * form prints, already escaped. */
errorCode printValue(appData* aData, const std::string& text, const std::string& xmlText, bool isQName)
{
    const bool firstItem = !aData->inList || !aData->listItemSeen;
    const bool lastItem = !aData->inList || aData->listItemsLeft <= 1;
    const std::string separator = firstItem ? "" : " ";
    if (aData->inList) {
        aData->listItemSeen = true;
        aData->listItemsLeft--;
        if (lastItem)
            aData->inList = false;
    }
    if (aData->expectAttributeData) {
        if (aData->outputFormat == OUT_EXI)
            print(separator + text);
        else
            aData->attrValue += separator + xmlText;
        return lastItem ? finishAttribute(aData) : VORX_OK;
    }
    if (aData->outputFormat == OUT_EXI) {
        if (firstItem)
            print(isQName ? "QNAME " : "CH ");
        print(separator + text);
        if (lastItem)
            print("\n");
        return VORX_OK;
    }
    closeStartTag(aData);
    print(separator + xmlText);
    return VORX_OK;
}

errorCode printPlainValue(appData* aData, const std::string& text)
{
    return printValue(aData, text, escapeXml(text, aData->expectAttributeData != 0), false);
}

/* ---------------------------------------------------------- callbacks */

errorCode sample_startDocument(void* app_data)
{
    print(stateOf(app_data)->outputFormat == OUT_EXI ? "SD\n" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    return VORX_OK;
}

errorCode sample_endDocument(void* app_data)
{
    print(stateOf(app_data)->outputFormat == OUT_EXI ? "ED\n" : "\n");
    return VORX_OK;
}

errorCode sample_startElement(QName qname, void* app_data)
{
    return guarded([&] {
        appData* aData = stateOf(app_data);
        if (aData->outputFormat == OUT_EXI) {
            print("SE " + toStd(qname.uri) + " " + toStd(qname.localName) + "\n");
            return VORX_OK;
        }
        closeStartTag(aData);
        aData->stack.push_back(ElementScope());
        std::string name;
        std::string declarations;
        errorCode err = qualifiedName(aData, qname, &name, &declarations);
        if (err != VORX_OK)
            return err;
        aData->stack.back().name = name;
        print("<" + name + declarations);
        aData->unclosedElement = 1;
        return VORX_OK;
    });
}

errorCode sample_endElement(void* app_data)
{
    appData* aData = stateOf(app_data);
    if (aData->outputFormat == OUT_EXI) {
        print("EE\n");
        return VORX_OK;
    }
    if (aData->stack.empty())
        return VORX_INCONSISTENT_PROC_STATE;
    closeStartTag(aData);
    const ElementScope& top = aData->stack.back();
    print("</" + top.name + ">");
    for (unsigned char index : top.declared)
        aData->declaredIn[index]--;
    aData->stack.pop_back();
    return VORX_OK;
}

errorCode sample_attribute(QName qname, void* app_data)
{
    return guarded([&] {
        appData* aData = stateOf(app_data);
        aData->expectAttributeData = 1;
        if (aData->outputFormat == OUT_EXI) {
            print("AT " + toStd(qname.uri) + " " + toStd(qname.localName) + "=\"");
            return VORX_OK;
        }
        if (aData->stack.empty() || !aData->unclosedElement)
            return VORX_INCONSISTENT_PROC_STATE;
        // XML would read an attribute xmlns as a namespace declaration, and
        // refuses one that a start tag holds twice.
        const std::string ns = toStd(qname.uri);
        const std::string local = toStd(qname.localName);
        if (ns.empty() && local == "xmlns") {
            fprintf(stderr, "\nAn attribute that XML reads as a namespace declaration: xmlns");
            return VORX_HANDLER_STOP;
        }
        if (!aData->stack.back().attributes.emplace(ns, local).second) {
            fprintf(stderr, "\nAn attribute given twice in one start tag: %s%s%s", ns.c_str(), ns.empty() ? "" : ":",
                    local.c_str());
            return VORX_HANDLER_STOP;
        }
        std::string declarations;
        aData->attrValue.clear();
        errorCode err = qualifiedName(aData, qname, &aData->attrName, &declarations);
        print(declarations);
        return err;
    });
}

errorCode sample_stringData(const String value, void* app_data)
{
    return guarded([&] { return printPlainValue(stateOf(app_data), toStd(&value)); });
}

errorCode sample_intData(Integer int_val, void* app_data)
{
    return guarded([&] { return printPlainValue(stateOf(app_data), std::to_string((long long)int_val)); });
}

errorCode sample_booleanData(boolean bool_val, void* app_data)
{
    return guarded([&] { return printPlainValue(stateOf(app_data), bool_val ? "true" : "false"); });
}

/* Floats and decimals: mantissa and exponent in the trace, the XML Schema
 * lexical forms in XML, where -1234E-2 would be no xs:decimal. */
errorCode printNumber(appData* aData, Integer mantissa, int16_t exponent, const std::string& xmlText)
{
    return printValue(aData, mantissaExponentText(mantissa, exponent), xmlText, false);
}

errorCode sample_floatData(Float fl_val, void* app_data)
{
    return guarded(
        [&] { return printNumber(stateOf(app_data), fl_val.mantissa, fl_val.exponent, xmlFloatText(fl_val)); });
}

errorCode sample_decimalData(Decimal value, void* app_data)
{
    return guarded([&] { return printNumber(stateOf(app_data), value.mantissa, value.exponent, decimalText(value)); });
}

errorCode sample_dateTimeData(VORXDateTime dt_val, void* app_data)
{
    return guarded([&] { return printPlainValue(stateOf(app_data), dateTimeText(dt_val)); });
}

/* The trace gives the byte count; the XML form the value itself, in the
 * lexical form of its type: hex for xs:hexBinary and the types derived
 * from it, base64 for xs:base64Binary. */
errorCode sample_binaryData(const char* binary_val, Index nbytes, void* app_data)
{
    return guarded([&] {
        appData* aData = stateOf(app_data);
        const std::string text = "[binary: " + std::to_string(nbytes) + " bytes]";
        const SimpleType* type = currentValueType(aData->parser);
        const unsigned char* bytes = (const unsigned char*)binary_val;
        const bool hex = type != nullptr && HAS_TYPE_FACET(type->content, TYPE_FACET_HEX_BINARY);
        return printValue(aData, text, hex ? hexText(bytes, nbytes) : base64Text(bytes, nbytes), false);
    });
}

/* The XML form writes a QName value with the prefix of its namespace, which
 * the open start tag declares when no ancestor does; once that tag is
 * closed, the value is written "{uri}local" unless its prefix is in
 * scope. A value in the namespace of namespace declarations, to which no
 * prefix may be bound, is always written "{uri}local". */
errorCode sample_qnameData(const QName qname, void* app_data)
{
    return guarded([&] {
        appData* aData = stateOf(app_data);
        const std::string ns = toStd(qname.uri);
        const std::string local = toStd(qname.localName);
        std::string xmlName = local;
        if (aData->outputFormat == OUT_XML && !ns.empty()) {
            unsigned char hit = FALSE;
            unsigned char index = 0;
            if (ns == XMLNS_NAMESPACE_URI) {
                xmlName = "{" + ns + "}" + local;
            } else if (aData->unclosedElement) {
                std::string prefix;
                std::string declarations;
                errorCode err = prefixFor(aData, ns, &prefix, &declarations);
                if (err != VORX_OK)
                    return err;
                print(declarations);
                xmlName = prefix + ":" + local;
            } else if (ns != XML_NAMESPACE_URI && !lookupPrefix(aData, ns, &hit, &index) && hit &&
                       aData->declaredIn[index] > 0) {
                xmlName = "p" + std::to_string(index) + ":" + local;
            } else {
                xmlName = ns == XML_NAMESPACE_URI ? "xml:" + local : "{" + ns + "}" + local;
            }
        }
        return printValue(aData, ns + ":" + local, escapeXml(xmlName, aData->expectAttributeData != 0), true);
    });
}

/* Items of a list arrive one value callback each; they are joined with
 * spaces into one value. */
errorCode sample_listData(EXITypeClass, unsigned int itemCount, void* app_data)
{
    appData* aData = stateOf(app_data);
    if (itemCount == 0)
        return guarded([&] { return printPlainValue(aData, ""); });
    aData->inList = true;
    aData->listItemSeen = false;
    aData->listItemsLeft = itemCount;
    return VORX_OK;
}

/* A header without options leaves them to be known out of band (EXI 1.0
 * §5.4): vorxd says how to give them rather than leave a bare code. */
void adviseOnMissingOptions(const Parser* parser, boolean outOfBandOpts, errorCode headerErr)
{
    if (headerErr == VORX_HEADER_OPTIONS_MISMATCH && !outOfBandOpts && !parser->strm.header.has_options)
        fprintf(stderr, "\nThe EXI stream's header states no options: give them with -ops=<ops_mask> "
                        "(-ops=-%%-%%-%%-%%- for the defaults)");
}

errorCode sample_fatalError(const errorCode code, const char* msg, void*)
{
    fprintf(stderr, "\n%d : FATAL ERROR: %s\n", (int)code, msg);
    return VORX_HANDLER_STOP;
}

} // namespace

errorCode decode(VORXSchema* schemaPtr, unsigned char outFlag, FILE* infile, boolean outOfBandOpts,
                 EXIOptions* opts, InputCallback inputStream)
{
    Parser testParser;
    char buf[INPUT_BUFFER_SIZE];
    BinaryBuffer buffer;
    buffer.buf = buf;
    buffer.bufLen = INPUT_BUFFER_SIZE;
    buffer.bufContent = 0;
    buffer.ioStrm.readWriteToStream = inputStream;
    buffer.ioStrm.stream = infile;

    appData parsingData{};
    TRY(parse.initParser(&testParser, buffer, &parsingData));

    parsingData.outputFormat = outFlag;
    parsingData.parser = &testParser;
    parsingData.expectAttributeData = 0;
    parsingData.unclosedElement = 0;

    if (outOfBandOpts && opts != nullptr)
        testParser.strm.header.opts = *opts;

    testParser.handler.fatalError = sample_fatalError;
    testParser.handler.error = sample_fatalError;
    testParser.handler.startDocument = sample_startDocument;
    testParser.handler.endDocument = sample_endDocument;
    testParser.handler.startElement = sample_startElement;
    testParser.handler.attribute = sample_attribute;
    testParser.handler.stringData = sample_stringData;
    testParser.handler.endElement = sample_endElement;
    testParser.handler.decimalData = sample_decimalData;
    testParser.handler.intData = sample_intData;
    testParser.handler.floatData = sample_floatData;
    testParser.handler.booleanData = sample_booleanData;
    testParser.handler.dateTimeData = sample_dateTimeData;
    testParser.handler.binaryData = sample_binaryData;
    testParser.handler.qnameData = sample_qnameData;
    testParser.handler.listData = sample_listData;

    const errorCode headerErr = parse.parseHeader(&testParser, outOfBandOpts);
    TRY_CATCH(headerErr, (adviseOnMissingOptions(&testParser, outOfBandOpts, headerErr),
                          parse.destroyParser(&testParser)));
    TRY_CATCH(parse.setSchema(&testParser, schemaPtr), parse.destroyParser(&testParser));

    // Output that cannot be written ends the decoding: printing the rest
    // would be lost too.
    errorCode err;
    while ((err = parse.parseNext(&testParser)) == VORX_OK && ferror(stdout) == 0)
        ;
    parse.destroyParser(&testParser);
    const bool written = fflush(stdout) == 0 && ferror(stdout) == 0;
    if (!written && (err == VORX_OK || err == VORX_PARSING_COMPLETE))
        return VORX_HANDLER_STOP;
    return err == VORX_PARSING_COMPLETE ? VORX_OK : err;
}
