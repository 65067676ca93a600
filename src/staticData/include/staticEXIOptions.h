#ifndef VORX_STATICEXIOPTIONS_H
#define VORX_STATICEXIOPTIONS_H

#include "procTypes.h"

/* Characters of the static options-document tables that are also the
 * initial string-table entries (EXI 1.0 Appendix D): the namespace names of
 * URIs 1 to 3, the prefixes "xml" and "xsi" and the local names of URIs 1
 * to 3. The string tables point at them, so the bounds here are the lengths
 * of those Strings; the arrays are not terminated. The tables are
 * generated; staticEXIOptions.cpp compiles them against these
 * declarations. */
extern CharType ops_URI_1[36];
extern CharType ops_PFX_1_0[3];
extern CharType ops_LN_1_0[4];
extern CharType ops_LN_1_1[2];
extern CharType ops_LN_1_2[4];
extern CharType ops_LN_1_3[5];
extern CharType ops_URI_2[41];
extern CharType ops_PFX_2_0[3];
extern CharType ops_LN_2_0[3];
extern CharType ops_LN_2_1[4];
extern CharType ops_URI_3[32];
extern CharType ops_LN_3_0[8];
extern CharType ops_LN_3_1[6];
extern CharType ops_LN_3_2[2];
extern CharType ops_LN_3_3[5];
extern CharType ops_LN_3_4[6];
extern CharType ops_LN_3_5[6];
extern CharType ops_LN_3_6[7];
extern CharType ops_LN_3_7[8];
extern CharType ops_LN_3_8[8];
extern CharType ops_LN_3_9[4];
extern CharType ops_LN_3_10[5];
extern CharType ops_LN_3_11[13];
extern CharType ops_LN_3_12[7];
extern CharType ops_LN_3_13[6];
extern CharType ops_LN_3_14[12];
extern CharType ops_LN_3_15[7];
extern CharType ops_LN_3_16[4];
extern CharType ops_LN_3_17[4];
extern CharType ops_LN_3_18[8];
extern CharType ops_LN_3_19[7];
extern CharType ops_LN_3_20[6];
extern CharType ops_LN_3_21[8];
extern CharType ops_LN_3_22[5];
extern CharType ops_LN_3_23[4];
extern CharType ops_LN_3_24[6];
extern CharType ops_LN_3_25[9];
extern CharType ops_LN_3_26[5];
extern CharType ops_LN_3_27[10];
extern CharType ops_LN_3_28[9];
extern CharType ops_LN_3_29[3];
extern CharType ops_LN_3_30[7];
extern CharType ops_LN_3_31[8];
extern CharType ops_LN_3_32[4];
extern CharType ops_LN_3_33[15];
extern CharType ops_LN_3_34[18];
extern CharType ops_LN_3_35[18];
extern CharType ops_LN_3_36[16];
extern CharType ops_LN_3_37[15];
extern CharType ops_LN_3_38[5];
extern CharType ops_LN_3_39[6];
extern CharType ops_LN_3_40[4];
extern CharType ops_LN_3_41[5];
extern CharType ops_LN_3_42[12];
extern CharType ops_LN_3_43[11];
extern CharType ops_LN_3_44[12];
extern CharType ops_LN_3_45[13];

/* The schema of the EXI options document: its grammars and string tables
 * as static, writable tables that each options stream borrows. */
extern VORXSchema ops_schema;

#endif
