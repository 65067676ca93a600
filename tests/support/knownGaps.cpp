#include "knownGaps.h"

namespace {

struct KnownGap
{
    const char* caseName;
    const char* optionSets; // comma-separated; null for every option set of the case
    const char* reason;
};

const char* const BEYOND_64_BITS = "a value beyond 64 bits, more than the codec's integer and decimal records hold";

/* Rows that need what the next datatype work brings, or what the codec
 * does not do yet. */
const KnownGap KNOWN_GAPS[] = {
    {"datatypes_decimal_decimal-valid-05", nullptr, BEYOND_64_BITS},
    {"datatypes_decimal_decimal-valid-06", nullptr, BEYOND_64_BITS},
    {"datatypes_integer_integer-valid-03", nullptr, BEYOND_64_BITS},
};

} // namespace

std::string knownGap(const std::string& caseName, const std::string& optionSet)
{
    for (const KnownGap& g : KNOWN_GAPS) {
        if (caseName != g.caseName)
            continue;
        if (g.optionSets == nullptr)
            return g.reason;
        const std::string sets = std::string(",") + g.optionSets + ",";
        if (sets.find("," + optionSet + ",") != std::string::npos)
            return g.reason;
    }
    return "";
}
