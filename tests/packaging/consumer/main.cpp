/* Encodes <greeting lang="en">hello</greeting> schema-less and decodes it
 * again through the installed headers and library; status 0 when the
 * events come back. */

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EXIParser.h"
#include "EXISerializer.h"

// Appends the chunk to the vector passed as `stream`. The full size must be returned, as a smaller
// count tells the writer that the hand-over failed.
static size_t collect(void* buf, size_t size, void* stream)
{
    auto* out = static_cast<std::vector<char>*>(stream);
    out->insert(out->end(), static_cast<char*>(buf), static_cast<char*>(buf) + size);
    return size;
}

static String text(const char* s)
{
    // The String borrows the characters of `s` and does not count the terminator, so `s` must
    // outlive it.
    return String{const_cast<CharType*>(s), strlen(s)};
}

static errorCode onStartElement(QName qname, void* app_data)
{
    *static_cast<std::string*>(app_data) += "<" + std::string(qname.localName->str, qname.localName->length) + ">";
    return VORX_OK;
}

static errorCode onAttribute(QName qname, void* app_data)
{
    *static_cast<std::string*>(app_data) += "@" + std::string(qname.localName->str, qname.localName->length) + "=";
    return VORX_OK;
}

static errorCode onString(const String value, void* app_data)
{
    *static_cast<std::string*>(app_data) += std::string(value.str, value.length) + ";";
    return VORX_OK;
}

int main()
{
    std::vector<char> exi;
    EXIStream strm;
    char buf[64];
    BinaryBuffer out = {buf, sizeof buf, 0, {collect, &exi}};
    serialize.initHeader(&strm);
    if (serialize.initStream(&strm, out, nullptr) != VORX_OK)
        return 1;
    // QName takes addresses, so these Strings are named variables that live through the whole
    // chain below.
    String empty = {nullptr, 0}, greeting = text("greeting"), lang = text("lang");
    EXITypeClass valueType;
    // The order is the document's own: an attribute comes before its value, and both come before
    // the element's text. The first failure skips the rest.
    const bool written = serialize.exiHeader(&strm) == VORX_OK && serialize.startDocument(&strm) == VORX_OK &&
                         serialize.startElement(&strm, QName{&empty, &greeting, nullptr}, &valueType) == VORX_OK &&
                         serialize.attribute(&strm, QName{&empty, &lang, nullptr}, TRUE, &valueType) == VORX_OK &&
                         serialize.stringData(&strm, text("en")) == VORX_OK &&
                         serialize.stringData(&strm, text("hello")) == VORX_OK &&
                         serialize.endElement(&strm) == VORX_OK && serialize.endDocument(&strm) == VORX_OK;
    // Closing stands first in the condition so that it also runs after a failed write.
    if (serialize.closeEXIStream(&strm) != VORX_OK || !written)
        return 1;

    Parser parser;
    std::string seen;
    // The whole input is already in memory, so content equals length and no refill callback is
    // given.
    BinaryBuffer in = {exi.data(), exi.size(), exi.size(), {nullptr, nullptr}};
    if (parse.initParser(&parser, in, &seen) != VORX_OK)
        return 1;
    parser.handler.startElement = onStartElement;
    parser.handler.attribute = onAttribute;
    parser.handler.stringData = onString;
    errorCode err = parse.parseHeader(&parser, TRUE);
    if (err == VORX_OK)
        err = parse.setSchema(&parser, nullptr);
    // Success ends this loop too, with VORX_PARSING_COMPLETE instead of VORX_OK.
    while (err == VORX_OK)
        err = parse.parseNext(&parser);
    parse.destroyParser(&parser);
    // Printed before the verdict, so a mismatch can be seen in the output.
    printf("%s\n", seen.c_str());
    return err == VORX_PARSING_COMPLETE && seen == "<greeting>@lang=en;hello;" ? 0 : 1;
}
