#ifndef VORX_TEST_TRACEWRITER_H
#define VORX_TEST_TRACEWRITER_H

#include <string>
#include <vector>

#include "contentHandler.h"
#include "procTypes.h"
#include "traceFormat.h"

/* The callbacks give binary bytes without saying whether the type was
 * base64Binary or hexBinary; the test that knows chooses. */
enum class BinaryForm
{
    BASE64,
    HEX
};

/* Collects the parser's callbacks as trace events, in the corpus's format:
 * an attribute and the value callback after it make one AT event, a list
 * value and its items make one value (items separated by one space), and an
 * NS with local-element-ns 1 right after a start tag gives that SE its
 * prefix. A callback out of protocol (a structural event while a value is
 * pending) returns VORX_INCONSISTENT_PROC_STATE and is described by
 * protocolError(). */
class TraceWriter
{
public:
    /* prefixesPreserved: xsi:type values as `pfx:local` (`local` for the
     * empty prefix), else as `{uri}local`. */
    explicit TraceWriter(bool prefixesPreserved = false, BinaryForm binaryForm = BinaryForm::BASE64)
        : prefixesPreserved_(prefixesPreserved), binaryForm_(binaryForm)
    {
    }

    /* Clears the record and fills the slots the trace has events for; the
     * parser's app_data must point at this writer. */
    static void fillHandler(ContentHandler* handler);

    /* For options that become known only from the header. */
    void setPrefixesPreserved(bool prefixesPreserved) { prefixesPreserved_ = prefixesPreserved; }

    const std::vector<TraceEvent>& events() const { return events_; }
    std::string text() const { return formatTrace(events_); }
    const std::string& protocolError() const { return protocolError_; }

private:
    static errorCode onStartDocument(void* app_data);
    static errorCode onEndDocument(void* app_data);
    static errorCode onStartElement(QName qname, void* app_data);
    static errorCode onEndElement(void* app_data);
    static errorCode onAttribute(QName qname, void* app_data);
    static errorCode onIntData(Integer int_val, void* app_data);
    static errorCode onBooleanData(boolean bool_val, void* app_data);
    static errorCode onStringData(const String value, void* app_data);
    static errorCode onFloatData(Float fl_val, void* app_data);
    static errorCode onBinaryData(const char* binary_val, Index nbytes, void* app_data);
    static errorCode onDateTimeData(VORXDateTime dt_val, void* app_data);
    static errorCode onDecimalData(Decimal value, void* app_data);
    static errorCode onListData(EXITypeClass exiType, unsigned int itemCount, void* app_data);
    static errorCode onQnameData(const QName qname, void* app_data);
    static errorCode onNamespaceDeclaration(const String ns, const String pfx, boolean isLocalElementNS,
                                            void* app_data);

    /* A structural event; refused while a value is pending. */
    errorCode structural(const char* what, TraceEvent ev);
    errorCode value(std::string text);
    errorCode protocolViolation(const std::string& what);

    bool prefixesPreserved_;
    BinaryForm binaryForm_;
    std::vector<TraceEvent> events_;
    std::string protocolError_;
    bool attributePending_ = false;
    TraceEvent attribute_;
    unsigned int listItemsLeft_ = 0;
    std::vector<std::string> listItems_;
    /* The SE whose start tag is still open, for a following NS to name its
     * prefix; npos when none. */
    size_t openStartTag_ = std::string::npos;
};

/* Value texts in the forms of the corpus traces (the canonical lexical form
 * of each type as the corpus writes it). */
std::string formatIntegerValue(Integer v);
std::string formatBooleanValue(boolean v);
/* `<mantissa>E<exponent>`; exponent -16384 marks the special values
 * (mantissa 1 INF, -1 -INF, any other NaN), as EXI 1.0 §7.1.4 codes them. */
std::string formatFloatValue(Float v);
/* At least one digit on each side of the point, no trailing fraction zeros:
 * -123.456, 5.0, 0.5. */
std::string formatDecimalValue(Decimal v);
/* The kind follows from the fields present (absent ones are INT_MIN as the
 * decoder leaves them): dateTime, date, gYearMonth (day 0), gYear,
 * gMonthDay, gMonth (day 0), gDay (month 0), time; zone 0 as Z. */
std::string formatDateTimeValue(const VORXDateTime& v);
std::string formatBinaryValue(const unsigned char* bytes, size_t n, BinaryForm form);
/* xsi:type values: `pfx:local` / `local` when prefixesPreserved, else
 * `{uri}local`; a null part counts as empty. */
std::string formatQNameValue(const QName& qname, bool prefixesPreserved);

#endif
