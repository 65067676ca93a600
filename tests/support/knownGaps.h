#ifndef VORX_TEST_KNOWNGAPS_H
#define VORX_TEST_KNOWNGAPS_H

#include <string>

/* Why a row of the schema-informed corpus cannot pass yet (datatypes not
 * built, limits of the codec), or empty when it must pass. One list for
 * every test that walks the corpus. */
std::string knownGap(const std::string& caseName, const std::string& optionSet);

#endif
