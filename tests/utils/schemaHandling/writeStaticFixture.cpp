/* Writes the static source of the fixture schema to the file it is given,
 * with the prefix "fx_" and the deviations url:ln:pfx:grammar if given; with
 * "options" instead of deviations, the options-document tables as they are
 * described, with the prefix "ops_". */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "createGrammars.h"
#include "schemaFixture.h"
#include "schemaRelease.h"

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    Deviations dvis = {0, 0, 0, 0};
    const bool options = argc == 3 && std::string(argv[2]) == "options";
    if (argc >= 6)
        dvis = {(uint32_t)atoi(argv[2]), (uint32_t)atoi(argv[3]), (uint32_t)atoi(argv[5]), (uint32_t)atoi(argv[4])};
    VORXSchema schema;
    if ((options ? buildOptionsSchemaFromTables(&schema) : buildFixtureSchema(&schema)) != VORX_OK)
        return 1;
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr)
        return 1;
    const errorCode err = toStaticSrc(&schema, options ? "ops_" : "fx_", out, dvis);
    fclose(out);
    releaseSchema(&schema);
    return err == VORX_OK ? 0 : 1;
}
