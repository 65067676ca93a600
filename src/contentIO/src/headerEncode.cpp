#include "headerEncode.h"

#include "optionsDocument.h"
#include "streamWrite.h"

/* The header's own fields are always bit-packed (EXI 1.0 §5). */
errorCode encodeHeader(EXIStream* strm)
{
    const EXIheader* hdr = &strm->header;

    if (hdr->version_number < 1 || hdr->version_number > 30)
        return VORX_INVALID_EXI_HEADER;

    if (hdr->has_cookie) {
        static const unsigned char cookie[4] = {'$', 'E', 'X', 'I'};
        for (unsigned char c : cookie)
            TRY(writeNBits(strm, 8, c));
    }

    /* Distinguishing bits 10. */
    TRY(writeNBits(strm, 2, 2));
    TRY(writeNextBit(strm, hdr->has_options));
    TRY(writeNextBit(strm, hdr->is_preview_version));

    if (hdr->version_number > 15) {
        TRY(writeNBits(strm, 4, 15));
        TRY(writeNBits(strm, 4, (uint32_t)(hdr->version_number - 16)));
    } else {
        TRY(writeNBits(strm, 4, (uint32_t)(hdr->version_number - 1)));
    }

    if (!hdr->has_options)
        return VORX_OK;

    TRY(encodeOptionsDocument(strm));

    /* Padding to a byte boundary follows an options document only when the
     * body's n-bit fields are whole bytes. */
    if (IS_BYTE_ALIGNED_FORM(hdr->opts.enumOpt) && strm->context.bitPointer != 0) {
        strm->context.bufferIndx += 1;
        strm->context.bitPointer = 0;
    }
    return VORX_OK;
}
