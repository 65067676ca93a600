#ifndef VORX_TEST_CORPUSSTATIC_H
#define VORX_TEST_CORPUSSTATIC_H

#include "procTypes.h"

/* A schema set of the corpus compiled from vorxg's static source; the list
 * ends with a null name. `generated` is false for a set the tool could not
 * generate (its schema is then empty). */
struct StaticSet
{
    const char* name;
    VORXSchema* schema;
    bool* generated;
};

extern const StaticSet STATIC_SETS[];

#endif
