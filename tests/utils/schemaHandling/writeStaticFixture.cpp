/* Writes the static source of the fixture schema to the file it is given,
 * with the prefix "fx_" and the deviations url:ln:pfx:grammar if given. */
#include <cstdio>
#include <cstdlib>

#include "createGrammars.h"
#include "schemaFixture.h"
#include "schemaRelease.h"

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    Deviations dvis = {0, 0, 0, 0};
    if (argc >= 6)
        dvis = {(uint32_t)atoi(argv[2]), (uint32_t)atoi(argv[3]), (uint32_t)atoi(argv[5]), (uint32_t)atoi(argv[4])};
    VORXSchema schema;
    if (buildFixtureSchema(&schema) != VORX_OK)
        return 1;
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr)
        return 1;
    const errorCode err = toStaticSrc(&schema, "fx_", out, dvis);
    fclose(out);
    releaseSchema(&schema);
    return err == VORX_OK ? 0 : 1;
}
