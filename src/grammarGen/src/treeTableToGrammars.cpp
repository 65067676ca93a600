#include "treeTableSchema.h"

/* The conversion of resolved tree tables into grammars is not built yet. */
errorCode convertTreeTablesToVorxSchema(TreeTable** treeT, unsigned int count, VORXSchema* schema,
                                        SubstituteTable* subsTbl)
{
    (void)treeT;
    (void)count;
    (void)schema;
    (void)subsTbl;
    return VORX_NOT_IMPLEMENTED_YET;
}
