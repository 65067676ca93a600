#ifndef VORX_SECONDLEVEL_H
#define VORX_SECONDLEVEL_H

#include "procTypes.h"

/* The entries of a rule's second level, in event-code order. Encoder and
 * decoder both walk the table this unit builds, so they cannot disagree on
 * which entries exist, their positions or the width of the second part. */
enum SecondLevelKind : unsigned char
{
    SL_EE,
    SL_AT_XSI_TYPE,
    SL_AT_XSI_NIL,
    SL_AT_ALL,
    SL_AT_ALL_UNTYPED,
    SL_NS,
    SL_SC,
    SL_SE_ALL,
    SL_CH,
    SL_ER,
    SL_DT,
    SL_CM_PI
};

/* Which grammar kind the table belongs to: it decides what the codec does
 * with an entry beyond the entry's kind. */
enum SecondLevelGrammar : unsigned char
{
    SLG_BUILT_IN_ELEMENT,
    SLG_DOCUMENT,
    SLG_FRAGMENT,
    SLG_STRICT,
    SLG_NON_STRICT
};

struct SecondLevelEntry
{
    SecondLevelKind kind;
    /* The rule the element is in after the event: a rule index,
     * GR_CONTENT2_NON_TERMINAL or GR_VOID_NON_TERMINAL. */
    SmallIndex nextRule;
};

#define SECOND_LEVEL_MAX_ENTRIES 12

struct SecondLevelTable
{
    SecondLevelGrammar grammarKind;
    unsigned int count;
    /* Width of the second event-code part. */
    unsigned char bits;
    SecondLevelEntry entry[SECOND_LEVEL_MAX_ENTRIES];
};

/* Builds the second level of `storedRule` (as the stack node stores it,
 * GR_CONTENT2_NON_TERMINAL included) of `grammar` under the stream's options
 * and nil mode. A rule without a second level gives count 0. */
void getSecondLevelTable(const EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule,
                         SecondLevelTable* table);

/* Whether that second level has any entry, that is whether the first level
 * counts an escape code: the same rules as the table, without building it. */
boolean hasSecondLevel(const EXIStream* strm, const EXIGrammar* grammar, SmallIndex storedRule);

/* Position of the first entry of `kind`, or -1 when the table has none. */
int findSecondLevelEntry(const SecondLevelTable* table, SecondLevelKind kind);

/* The rule index a stored rule stands for: the content index for the
 * content2 state. */
SmallIndex resolveStoredRule(const EXIGrammar* grammar, SmallIndex storedRule);

#endif
