/* Random documents over the XML Schema built-in types (schemaId empty):
 * elements switched by xsi:type to a type grammar, typed values of every
 * value kind, lists, xsi:nil, and in non-strict streams values and elements
 * the type does not declare. What the encoder writes, the decoder must give
 * back callback for callback, with the same string tables, however the
 * bytes reach it. */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "documentWriter.h"

namespace {

// Writes random documents through Document, whose recorded calls expectRoundTrip then checks
// against the decoder. The table pairs each built-in type name with the kind of value to draw for
// it. element() and typedElement() call each other to build the tree, and typedValue() fills in
// content that fits the type. The generator's strict flag has to agree with the options given to
// Document, because it decides whether xsi:nil and undeclared content may appear.
enum class Kind { INT, LONG, BYTE, UBYTE, UNSIGNED, BOOLEAN, DECIMAL, DOUBLE, DATETIME, DATE, GYEAR, TIME, GMONTHDAY,
                  BINARY, LIST, STRING, ANY };

struct TypeCase
{
    const char* name;
    Kind kind;
};

const TypeCase TYPES[] = {
    {"int", Kind::INT},           {"long", Kind::LONG},         {"integer", Kind::LONG},
    {"byte", Kind::BYTE},         {"unsignedByte", Kind::UBYTE}, {"nonNegativeInteger", Kind::UNSIGNED},
    {"unsignedLong", Kind::UNSIGNED}, {"boolean", Kind::BOOLEAN}, {"decimal", Kind::DECIMAL},
    {"double", Kind::DOUBLE},     {"float", Kind::DOUBLE},      {"dateTime", Kind::DATETIME},
    {"date", Kind::DATE},         {"gYear", Kind::GYEAR},       {"time", Kind::TIME},
    {"gMonthDay", Kind::GMONTHDAY}, {"base64Binary", Kind::BINARY}, {"hexBinary", Kind::BINARY},
    {"NMTOKENS", Kind::LIST},     {"IDREFS", Kind::LIST},       {"string", Kind::STRING},
    {"token", Kind::STRING},      {"anyType", Kind::ANY},
};

/* A decimal as the decoder gives it back: trailing zeros of the fraction
 * are not coded. */
Decimal normalised(Decimal d)
{
    // Moves trailing zeros out of the mantissa until the exponent reaches 0: 1200 with exponent -3
    // becomes 120 with -2, then 12 with -1, and stops there because 12 ends in 2. The remainder
    // test works for negative mantissas too.
    while (d.exponent < 0 && d.mantissa % 10 == 0) {
        d.mantissa /= 10;
        d.exponent++;
    }
    // Zero has many spellings; this leaves exponent 0 as the single form, also for a positive
    // exponent, which the loop does not touch.
    if (d.mantissa == 0)
        d.exponent = 0;
    return d;
}

struct Generator
{
    std::mt19937_64 rng;
    bool strict;

    Generator(unsigned seed, bool isStrict) : rng(seed), strict(isStrict) {}

    int64_t range(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
    int pick(int n) { return (int)range(0, n - 1); }

    VORXDateTime dateTime(Kind kind)
    {
        VORXDateTime dt{};
        // INT_MIN marks a field as absent. A plain 0 would not do, as it is a real month, hour,
        // minute or second.
        dt.dateTime.tm_year = dt.dateTime.tm_mon = dt.dateTime.tm_mday = INT_MIN;
        dt.dateTime.tm_hour = dt.dateTime.tm_min = dt.dateTime.tm_sec = INT_MIN;
        const bool year = kind == Kind::DATETIME || kind == Kind::DATE || kind == Kind::GYEAR;
        const bool monthDay = kind == Kind::DATETIME || kind == Kind::DATE || kind == Kind::GMONTHDAY;
        const bool time = kind == Kind::DATETIME || kind == Kind::TIME;
        if (year)
            dt.dateTime.tm_year = (int)range(-1000, 3000);
        if (monthDay) {
            dt.dateTime.tm_mon = (int)range(0, 11);
            // Stopping at 28 keeps the day valid in every month, February included.
            dt.dateTime.tm_mday = (int)range(1, 28);
        }
        if (time) {
            dt.dateTime.tm_hour = (int)range(0, 23);
            dt.dateTime.tm_min = (int)range(0, 59);
            dt.dateTime.tm_sec = (int)range(0, 59);
            if (pick(2)) {
                /* No trailing zero: the fraction's last digit is its last. */
                dt.presenceMask |= FRACT_PRESENCE;
                // The value starts at 1 or more, so stripping zeros must end. For example, 120
                // becomes 12, which has 2 digits, and the offset is then 1 plus a draw of 0 to 3.
                unsigned value = (unsigned)range(1, 999999);
                while (value % 10 == 0)
                    value /= 10;
                unsigned digits = std::to_string(value).size();
                dt.fSecs.value = value;
                dt.fSecs.offset = (unsigned char)(digits - 1 + (unsigned)range(0, 3));
            }
        }
        // The zone is drawn for every date and time kind, so a gYear or gMonthDay can carry one as
        // well.
        if (pick(2)) {
            dt.presenceMask |= TZONE_PRESENCE;
            dt.TimeZone = (int16_t)range(-896, 955);
        }
        return dt;
    }

    std::string text()
    {
        static const char* const words[] = {"a", "bb", "ccc", "x y", "v", "42"};
        return words[pick(6)];
    }

    void typedValue(Document& d, Kind kind)
    {
        switch (kind) {
        case Kind::INT: d.integer(range(INT32_MIN, INT32_MAX)); break;
        case Kind::LONG: d.integer(range(INT64_MIN, INT64_MAX)); break;
        case Kind::BYTE: d.integer(range(-128, 127)); break;
        case Kind::UBYTE: d.integer(range(0, 255)); break;
        // Half the draws stay at 300 or below; a uniform draw over the whole range would hardly
        // ever produce a short integer.
        case Kind::UNSIGNED: d.integer(pick(2) ? range(0, 300) : range(0, INT64_MAX)); break;
        case Kind::BOOLEAN: d.boolean_((boolean)pick(2)); break;
        case Kind::DECIMAL: {
            // The drawn form and the expected form are passed separately, since a value such as 50
            // with exponent -1 comes back as 5 with exponent 0.
            Decimal v{range(-999999999999LL, 999999999999LL), (int16_t)range(-6, 0)};
            d.decimalNormalised(v, normalised(v));
            break;
        }
        case Kind::DOUBLE: d.flt(range(-(INT64_MAX - 1), INT64_MAX), (int16_t)range(-300, 300)); break;
        case Kind::DATETIME:
        case Kind::DATE:
        case Kind::GYEAR:
        case Kind::TIME:
        case Kind::GMONTHDAY: d.dateTime(dateTime(kind)); break;
        case Kind::BINARY: {
            std::vector<unsigned char> b((size_t)range(0, 20));
            for (unsigned char& c : b)
                c = (unsigned char)range(0, 255);
            d.binary(b);
            break;
        }
        case Kind::LIST: {
            const unsigned count = (unsigned)range(0, 4);
            // The count is announced first and must be matched by exactly that many strings; 0
            // gives an empty list.
            d.list(VALUE_TYPE_STRING_CLASS, count);
            for (unsigned i = 0; i < count; i++)
                d.str(text());
            break;
        }
        case Kind::STRING: d.str(text()); break;
        // Not reached from typedElement(), which writes anyType content itself and returns
        // earlier.
        case Kind::ANY: break;
        }
    }

    /* One element under xsi:type, with what its type allows and, in
     * non-strict streams, some of what it does not. */
    void typedElement(Document& d, int depth)
    {
        const TypeCase& t = TYPES[pick(sizeof TYPES / sizeof TYPES[0])];
        d.se("", pick(2) ? "v" : "w").type(XSD, t.name);
        // A nil element is closed at once. Without the return, content would be written after its
        // end.
        if (!strict && pick(6) == 0) {
            d.at(XSI, "nil").boolean_(TRUE);
            d.ee();
            return;
        }
        if (t.kind == Kind::ANY) {
            /* anyType: attributes, elements and untyped text in any order. */
            if (pick(2))
                d.at("", "q").str(text());
            // Only depths below 3 may nest, so deeper down each item is text. Unlike in a typed
            // simple value, several texts may follow each other.
            for (int i = 0, n = pick(3); i < n; i++) {
                if (pick(2) && depth < 3)
                    element(d, depth + 1);
                else
                    d.str(text());
            }
            d.ee();
            return;
        }
        // Strict streams always take the typed value. Otherwise a quarter of the elements deviate,
        // half of those with text and half with a child; at depth 3 the child is left out and the
        // element stays empty.
        if (strict || pick(4) != 0)
            typedValue(d, t.kind);
        else if (pick(2))
            d.str("not a " + std::string(t.name)); // undeclared untyped CH
        else if (depth < 3)
            element(d, depth + 1);                  // undeclared SE(*)
        d.ee();
    }

    void element(Document& d, int depth)
    {
        // Two elements in three carry xsi:type. The rest are untyped, with up to three children
        // and perhaps a closing text.
        if (pick(3) != 0) {
            typedElement(d, depth);
            return;
        }
        d.se("", "e");
        for (int i = 0, n = depth < 3 ? pick(4) : 0; i < n; i++)
            element(d, depth + 1);
        if (pick(2))
            d.str(text());
        d.ee();
    }
};

TEST(RandomTypedRoundTrip, DecoderGivesBackWhatTheEncoderWrote)
{
    QuietStdout quiet;
    for (unsigned seed = 1; seed <= 300; seed++) {
        std::mt19937 pickOptions(seed * 104729u);
        EXIOptions opts;
        makeDefaultOpts(&opts);
        // An empty schemaId makes the built-in XML Schema types available without a schema, which
        // the xsi:type switches rely on.
        opts.schemaIDMode = SCHEMA_ID_EMPTY;
        const bool strict = pickOptions() % 3 == 0;
        if (strict)
            opts.enumOpt |= ENUM_OPT_STRICT;
        if (pickOptions() % 2)
            opts.enumOpt |= ENUM_OPT_BYTE_ALIGNMENT;
        const Index capacities[] = {INDEX_MAX, 2, 0};
        opts.valuePartitionCapacity = capacities[pickOptions() % 3];
        // The cast prints the flags as a number, since an unsigned char would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "seed " << seed << " enumOpt " << int(opts.enumOpt) << " capacity "
                                        << opts.valuePartitionCapacity);

        Document d(opts);
        Generator gen(seed, strict);
        d.se("", "root");
        // The children start at depth 1, so with the limit of 3 at most two further levels lie
        // below them.
        for (int i = 0, n = 1 + gen.pick(5); i < n; i++)
            gen.element(d, 1);
        d.ee();
        expectRoundTrip(d, opts);
        // A fatal failure inside a helper function leaves only that helper, so the loop checks for
        // itself and stops at the first failing seed.
        if (HasFailure())
            break;
    }
}

} // namespace
