/*
 * Turns parser callbacks into a list of trace events with canonical value texts. Typed data
 * callbacks format their argument and hand the text to value(), which gathers list items,
 * completes a waiting attribute or makes a CH event. Other callbacks build an event and pass it to
 * structural(), which refuses it while a value is owed; attributes are held back until their value
 * arrives. The handlers share the pending attribute, the count of list items left and the index of
 * the open start tag, so callbacks must come in document order.
 */
#include "traceWriter.h"

#include <climits>
#include <cstdio>

namespace {

constexpr int16_t FLOAT_SPECIAL_EXPONENT = -16384;

// The length decides where the text ends, not a terminator. A null str gives an empty string
// whatever the length says.
std::string toStd(const String& s)
{
    return s.str ? std::string(s.str, s.length) : std::string();
}

// A QName part may be a null pointer, for instance when no prefix was delivered; it is recorded as
// empty text.
std::string toStd(const String* s)
{
    return s ? toStd(*s) : std::string();
}

// The cast cannot be checked: app_data has to be the TraceWriter itself, as every callback here
// relies on it.
TraceWriter* writerOf(void* app_data)
{
    return static_cast<TraceWriter*>(app_data);
}

// Two is a minimum width: 7 becomes "07", while a larger number keeps all its digits.
std::string twoDigits(long long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld", v);
    return buf;
}

/* A year as XML Schema writes it: at least four digits, '-' before BCE. */
std::string formatYear(long long year)
{
    char buf[32];
    // The sign is written apart because %04lld counts it in the width: -5 would give "-005"
    // instead of "-0005".
    if (year < 0)
        std::snprintf(buf, sizeof buf, "-%04lld", -year);
    else
        std::snprintf(buf, sizeof buf, "%04lld", year);
    return buf;
}

std::string formatTime(const VORXDateTime& v)
{
    const struct tm& t = v.dateTime;
    std::string s = twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" + twoDigits(t.tm_sec);
    if (v.presenceMask & FRACT_PRESENCE) {
        // value with offset + 1 digits behind the point, zero-padded on the left
        std::string digits = std::to_string(v.fSecs.value);
        // The offset counts the zeros lost in front of the value. Offset 6 with value 1234 gives
        // width 7 and thus "0001234"; trailing zeros stay, so offset 2 with 120 gives "120".
        size_t width = static_cast<size_t>(v.fSecs.offset) + 1;
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        s += "." + digits;
    }
    return s;
}

std::string formatZone(const VORXDateTime& v)
{
    if (!(v.presenceMask & TZONE_PRESENCE))
        return std::string();
    // The zone is hours * 64 + minutes with one sign for both. -217 has magnitude 217, which is 3
    // * 64 + 25, and prints as "-03:25".
    int zone = v.TimeZone;
    if (zone == 0)
        return "Z";
    // Splitting the magnitude keeps the sign out of the parts and preserves it when the hour is
    // zero: -30 becomes "-00:30".
    int magnitude = zone < 0 ? -zone : zone;
    return std::string(zone < 0 ? "-" : "+") + twoDigits(magnitude / 64) + ":" + twoDigits(magnitude % 64);
}

} // namespace

std::string formatIntegerValue(Integer v)
{
    return std::to_string(v);
}

std::string formatBooleanValue(boolean v)
{
    return v ? "true" : "false";
}

std::string formatFloatValue(Float v)
{
    // This exponent has to be tested first, since the mantissa then selects a special value and is
    // not a number to print.
    if (v.exponent == FLOAT_SPECIAL_EXPONENT) {
        if (v.mantissa == 1)
            return "INF";
        if (v.mantissa == -1)
            return "-INF";
        return "NaN";
    }
    // Nothing is normalised: mantissa 150 with exponent -2 stays "150E-2", although the decimal
    // form of the same pair is "1.5".
    return std::to_string(v.mantissa) + "E" + std::to_string(v.exponent);
}

std::string formatDecimalValue(Decimal v)
{
    bool negative = v.mantissa < 0;
    // magnitude without negating INT64_MIN
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v.mantissa) : static_cast<uint64_t>(v.mantissa);
    std::string digits = std::to_string(magnitude);
    std::string integral, fraction;
    // A non-negative exponent appends zeros, so 1 with exponent 120 has 121 integral digits. Zero
    // is singled out, or it would print as a run of zeros.
    if (v.exponent >= 0) {
        integral = magnitude == 0 ? "0" : digits + std::string(static_cast<size_t>(v.exponent), '0');
    } else {
        size_t k = static_cast<size_t>(-static_cast<int>(v.exponent));
        // Padding to k + 1 digits leaves at least one for the integral part. For 7 with exponent
        // -3, k is 3, "7" becomes "0007" and splits into "0" and "007".
        if (digits.size() < k + 1)
            digits.insert(0, k + 1 - digits.size(), '0');
        integral = digits.substr(0, digits.size() - k);
        fraction = digits.substr(digits.size() - k);
        // Only the fraction is trimmed: 150 with exponent -2 splits into "1" and "50" and ends as
        // "1.5", while integral zeros carry value and stay.
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    if (fraction.empty())
        fraction = "0";
    return (negative ? "-" : "") + integral + "." + fraction;
}

std::string formatDateTimeValue(const VORXDateTime& v)
{
    const struct tm& t = v.dateTime;
    // INT_MIN marks an absent field, so 0 remains usable as a real value, such as the hour of
    // midnight.
    bool hasYear = t.tm_year != INT_MIN;
    // Month and day count as present only together. A gMonth or gDay fills the unused one with a
    // value that reads as 0 below, not with INT_MIN.
    bool hasMonthDay = t.tm_mon != INT_MIN && t.tm_mday != INT_MIN;
    bool hasTime = t.tm_hour != INT_MIN;
    // int64: tm_year near INT_MAX must not overflow
    std::string year = hasYear ? formatYear(static_cast<long long>(t.tm_year) + 1900) : std::string();
    // tm_mon counts from 0, so a stored -1 becomes month 0, the mark of a gDay.
    long long month = hasMonthDay ? static_cast<long long>(t.tm_mon) + 1 : 0;
    long long day = hasMonthDay ? t.tm_mday : 0;

    // The tests run from more fields to fewer. The plain year branch must follow the two that also
    // need month and day, or a full date would be cut to its year.
    std::string s;
    if (hasYear && hasMonthDay && hasTime)
        s = year + "-" + twoDigits(month) + "-" + twoDigits(day) + "T" + formatTime(v);
    else if (hasYear && hasMonthDay)
        s = year + "-" + twoDigits(month) + (day == 0 ? "" : "-" + twoDigits(day));
    else if (hasYear)
        s = year;
    else if (hasMonthDay && month == 0)
        s = "---" + twoDigits(day);
    else if (hasMonthDay)
        s = "--" + twoDigits(month) + (day == 0 ? "" : "-" + twoDigits(day));
    else if (hasTime)
        s = formatTime(v);
    else
        return "[dateTime without fields]";
    return s + formatZone(v);
}

std::string formatBinaryValue(const unsigned char* bytes, size_t n, BinaryForm form)
{
    std::string s;
    // The high half of a byte comes first and both halves are written, so 0x07 gives "07" and
    // leading zeros survive.
    if (form == BinaryForm::HEX) {
        static const char hex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < n; ++i) {
            s += hex[bytes[i] >> 4];
            s += hex[bytes[i] & 0x0F];
        }
        return s;
    }
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Three bytes make 24 bits, read as four 6-bit indexes. A lone 0x61 gives the group 0x610000,
    // indexes 24 and 16, and so "YQ" followed by two '=' for the absent bytes.
    for (size_t i = 0; i < n; i += 3) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < n)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < n)
            group |= bytes[i + 2];
        s += b64[(group >> 18) & 0x3F];
        s += b64[(group >> 12) & 0x3F];
        s += i + 1 < n ? b64[(group >> 6) & 0x3F] : '=';
        s += i + 2 < n ? b64[group & 0x3F] : '=';
    }
    return s;
}

std::string formatQNameValue(const QName& qname, bool prefixesPreserved)
{
    std::string local = toStd(qname.localName);
    // Without preserved prefixes a prefix that was delivered anyway is ignored, and an empty URI
    // still shows its braces, as in "{}local".
    if (!prefixesPreserved)
        return "{" + toStd(qname.uri) + "}" + local;
    std::string prefix = toStd(qname.prefix);
    return prefix.empty() ? local : prefix + ":" + local;
}

void TraceWriter::fillHandler(ContentHandler* handler)
{
    // The reset has to come before the assignments, since it clears the slots. Events without a
    // slot below are not recorded.
    initContentHandler(handler);
    handler->startDocument = &onStartDocument;
    handler->endDocument = &onEndDocument;
    handler->startElement = &onStartElement;
    handler->endElement = &onEndElement;
    handler->attribute = &onAttribute;
    handler->intData = &onIntData;
    handler->booleanData = &onBooleanData;
    handler->stringData = &onStringData;
    handler->floatData = &onFloatData;
    handler->binaryData = &onBinaryData;
    handler->dateTimeData = &onDateTimeData;
    handler->decimalData = &onDecimalData;
    handler->listData = &onListData;
    handler->qnameData = &onQnameData;
    handler->namespaceDeclaration = &onNamespaceDeclaration;
}

errorCode TraceWriter::protocolViolation(const std::string& what)
{
    // The first violation is kept, so later refusals don't hide where things went wrong. The count
    // covers recorded events, not an attribute still waiting for its value.
    if (protocolError_.empty())
        protocolError_ = what + " after event " + std::to_string(events_.size());
    return VORX_INCONSISTENT_PROC_STATE;
}

errorCode TraceWriter::structural(const char* what, TraceEvent ev)
{
    if (attributePending_ || listItemsLeft_ > 0)
        return protocolViolation(std::string(what) + " while a value is pending");
    // The size before the push is the index this SE is about to get. An index stays valid when the
    // vector reallocates, where a pointer would not.
    if (ev.kind == TraceKind::SE)
        openStartTag_ = events_.size();
    else if (ev.kind != TraceKind::NS && ev.kind != TraceKind::AT)
        openStartTag_ = std::string::npos;
    events_.push_back(std::move(ev));
    return VORX_OK;
}

errorCode TraceWriter::value(std::string text)
{
    // List items are counted down before anything is emitted. With three integers 1, -22 and 333
    // the first two calls return early and the third joins them to "1 -22 333".
    if (listItemsLeft_ > 0) {
        listItems_.push_back(std::move(text));
        if (--listItemsLeft_ > 0)
            return VORX_OK;
        // The last item was moved into the list, so text is emptied before it is reused for the
        // joined value.
        text.clear();
        for (size_t i = 0; i < listItems_.size(); ++i)
            text += (i ? " " : "") + listItems_[i];
        listItems_.clear();
    }
    // A completed list falls through to here, so an attribute may own a whole list. The event
    // bypasses structural() because the start tag stays open after an attribute.
    if (attributePending_) {
        attributePending_ = false;
        attribute_.value = std::move(text);
        events_.push_back(std::move(attribute_));
        return VORX_OK;
    }
    TraceEvent ch;
    ch.kind = TraceKind::CH;
    ch.value = std::move(text);
    // Character data goes through structural() to close the start tag; its pending check passes,
    // since both conditions were settled above.
    return structural("CH", std::move(ch));
}

errorCode TraceWriter::onStartDocument(void* app_data)
{
    TraceEvent ev;
    ev.kind = TraceKind::SD;
    return writerOf(app_data)->structural("SD", ev);
}

errorCode TraceWriter::onEndDocument(void* app_data)
{
    TraceEvent ev;
    ev.kind = TraceKind::ED;
    return writerOf(app_data)->structural("ED", ev);
}

errorCode TraceWriter::onStartElement(QName qname, void* app_data)
{
    TraceEvent ev;
    ev.kind = TraceKind::SE;
    ev.uri = toStd(qname.uri);
    ev.local = toStd(qname.localName);
    ev.prefix = toStd(qname.prefix);
    return writerOf(app_data)->structural("SE", ev);
}

errorCode TraceWriter::onEndElement(void* app_data)
{
    TraceEvent ev;
    ev.kind = TraceKind::EE;
    return writerOf(app_data)->structural("EE", ev);
}

errorCode TraceWriter::onAttribute(QName qname, void* app_data)
{
    TraceWriter* w = writerOf(app_data);
    // The attribute is not recorded until its value arrives, so the check that structural() would
    // make is done here.
    if (w->attributePending_ || w->listItemsLeft_ > 0)
        return w->protocolViolation("AT while a value is pending");
    // A fresh event drops whatever the previous attribute left behind when it was moved out.
    w->attribute_ = TraceEvent{};
    w->attribute_.kind = TraceKind::AT;
    w->attribute_.uri = toStd(qname.uri);
    w->attribute_.local = toStd(qname.localName);
    w->attribute_.prefix = toStd(qname.prefix);
    w->attributePending_ = true;
    return VORX_OK;
}

errorCode TraceWriter::onNamespaceDeclaration(const String ns, const String pfx, boolean isLocalElementNS,
                                              void* app_data)
{
    TraceWriter* w = writerOf(app_data);
    TraceEvent ev;
    ev.kind = TraceKind::NS;
    ev.uri = toStd(ns);
    ev.prefix = toStd(pfx);
    ev.localElementNs = isLocalElementNS != FALSE;
    // The SE line carries the element's final prefix (EXI 1.0 §7.1.7: an SE
    // prefix may be given by the NS with local-element-ns true).
    if (ev.localElementNs && w->openStartTag_ != std::string::npos)
        w->events_[w->openStartTag_].prefix = ev.prefix;
    return w->structural("NS", ev);
}

errorCode TraceWriter::onIntData(Integer int_val, void* app_data)
{
    return writerOf(app_data)->value(formatIntegerValue(int_val));
}

errorCode TraceWriter::onBooleanData(boolean bool_val, void* app_data)
{
    return writerOf(app_data)->value(formatBooleanValue(bool_val));
}

errorCode TraceWriter::onStringData(const String value, void* app_data)
{
    return writerOf(app_data)->value(toStd(value));
}

errorCode TraceWriter::onFloatData(Float fl_val, void* app_data)
{
    return writerOf(app_data)->value(formatFloatValue(fl_val));
}

errorCode TraceWriter::onBinaryData(const char* binary_val, Index nbytes, void* app_data)
{
    TraceWriter* w = writerOf(app_data);
    // Bytes are read as unsigned: with a signed char, 0x80 and above would turn negative and index
    // outside the digit tables.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(binary_val);
    return w->value(formatBinaryValue(bytes, nbytes, w->binaryForm_));
}

errorCode TraceWriter::onDateTimeData(VORXDateTime dt_val, void* app_data)
{
    return writerOf(app_data)->value(formatDateTimeValue(dt_val));
}

errorCode TraceWriter::onDecimalData(Decimal value, void* app_data)
{
    return writerOf(app_data)->value(formatDecimalValue(value));
}

errorCode TraceWriter::onListData(EXITypeClass, unsigned int itemCount, void* app_data)
{
    TraceWriter* w = writerOf(app_data);
    // One counter tracks the items, so a second list would overwrite the count of the first.
    if (w->listItemsLeft_ > 0)
        return w->protocolViolation("a list inside a list");
    // No item callback will follow an empty list, so its empty value is delivered now; otherwise a
    // waiting attribute would block the next event.
    if (itemCount == 0)
        return w->value(std::string());
    w->listItemsLeft_ = itemCount;
    w->listItems_.clear();
    return VORX_OK;
}

errorCode TraceWriter::onQnameData(const QName qname, void* app_data)
{
    TraceWriter* w = writerOf(app_data);
    // The setting is read per value, so it has to be in place before the first QName value
    // arrives.
    return w->value(formatQNameValue(qname, w->prefixesPreserved_));
}
