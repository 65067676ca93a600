#ifndef VORX_ERRORHANDLE_H
#define VORX_ERRORHANDLE_H

#include <cstdint>
#include <cstdio>

/* The result of nearly every library operation. The underlying type is fixed
 * so that a content-handler callback may hand back any 32-bit code without
 * the value being out of the enumeration's range. */
enum errorCode : int32_t
{
    VORX_OK = 0,
    VORX_NOT_IMPLEMENTED_YET = 1,
    VORX_UNEXPECTED_ERROR = 2,
    VORX_HASH_TABLE_ERROR = 3,
    VORX_OUT_OF_BOUND_BUFFER = 4,
    VORX_NULL_POINTER_REF = 5,
    VORX_MEMORY_ALLOCATION_ERROR = 6,
    VORX_INVALID_EXI_HEADER = 7,
    VORX_INCONSISTENT_PROC_STATE = 8,
    VORX_INVALID_EXI_INPUT = 9,
    VORX_BUFFER_END_REACHED = 10,
    VORX_PARSING_COMPLETE = 11,
    VORX_INVALID_VORX_CONFIGURATION = 12,
    VORX_NO_PREFIXES_PRESERVED_XML_SCHEMA = 13,
    VORX_INVALID_STRING_OPERATION = 14,
    VORX_HEADER_OPTIONS_MISMATCH = 15,
    VORX_HANDLER_STOP = 16
};

#define VORX_ERROR_CODE_COUNT 17

/* Names of the codes 0 to 16, indexed by the code. */
extern const char* const errorCodeStrings[VORX_ERROR_CODE_COUNT];

/* The name of any code; codes outside the table (a callback may return any
 * value) get "UNKNOWN" instead of a read past the table. */
const char* errorCodeName(errorCode code);

/* Prints one error-trail line on standard error:
 * "\n>Error %s:%d at %s, line %d". */
void printErrorTrail(errorCode code, const char* unit, int line);

/* Evaluates a call once; on a non-zero result prints the trail line for this
 * place and returns the result from the enclosing function. */
#define TRY(call)                                                 \
    do {                                                          \
        errorCode tmp_err_code_ = (call);                         \
        if (tmp_err_code_ != VORX_OK) {                           \
            printErrorTrail(tmp_err_code_, __FILE__, __LINE__);   \
            return tmp_err_code_;                                 \
        }                                                         \
    } while (0)

/* Evaluates a call once and passes a non-zero result on unchanged, without a
 * trail line: for failures the enclosing operation reports as if it had
 * detected them itself (a refused argument, a step that ran dry). Named, so
 * that a pass-through cannot be mistaken for a forgotten TRY. */
#define FORWARD_IF_ERROR(call)                                    \
    do {                                                          \
        errorCode tmp_err_code_ = (call);                         \
        if (tmp_err_code_ != VORX_OK)                             \
            return tmp_err_code_;                                 \
    } while (0)

/* Returns a code, without a trail line, when a condition holds: for checks
 * of input, where the code names the fault. */
#define RETURN_IF(cond, code) \
    do {                      \
        if (cond)             \
            return (code);    \
    } while (0)

/* As TRY, but runs a clean-up statement before returning. */
#define TRY_CATCH(call, cleanup)                                  \
    do {                                                          \
        errorCode tmp_err_code_ = (call);                         \
        if (tmp_err_code_ != VORX_OK) {                           \
            printErrorTrail(tmp_err_code_, __FILE__, __LINE__);   \
            cleanup;                                              \
            return tmp_err_code_;                                 \
        }                                                         \
    } while (0)

#endif
