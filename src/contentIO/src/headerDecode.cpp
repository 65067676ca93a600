#include "headerDecode.h"

#include "optionsDocument.h"
#include "streamRead.h"

/* A version takes one 4-bit group per 15 it exceeds; the reader accepts
 * versions up to this many groups rather than counting an endless run of
 * 1111 groups into a 16-bit number. */
#define MAX_VERSION_GROUPS 2

static errorCode readCookie(EXIStream* strm)
{
    static const unsigned char rest[3] = {'E', 'X', 'I'};
    uint32_t bits = 0;

    /* The two bits already read were 00, the top of '$' (0x24). */
    TRY(readBits(strm, 6, &bits));
    if (bits != ('$' & 0x3F))
        return VORX_INVALID_EXI_HEADER;
    for (unsigned char c : rest) {
        TRY(readBits(strm, 8, &bits));
        if (bits != c)
            return VORX_INVALID_EXI_HEADER;
    }
    TRY(readBits(strm, 2, &bits));
    if (bits != 2)
        return VORX_INVALID_EXI_HEADER;
    return VORX_OK;
}

static errorCode readVersion(EXIStream* strm, int16_t* version)
{
    uint32_t group = 0;
    int16_t v = 1;

    for (int i = 0; i < MAX_VERSION_GROUPS; i++) {
        TRY(readBits(strm, 4, &group));
        v = (int16_t)(v + group);
        if (group < 15) {
            *version = v;
            return VORX_OK;
        }
    }
    *version = v;
    return VORX_INVALID_EXI_HEADER;
}

errorCode decodeHeader(EXIStream* strm, boolean outOfBandOpts)
{
    EXIheader* hdr = &strm->header;
    uint32_t bits = 0;
    boolean bit = FALSE;

    TRY(readBits(strm, 2, &bits));
    if (bits == 0) {
        TRY(readCookie(strm));
        hdr->has_cookie = TRUE;
    } else if (bits == 2) {
        hdr->has_cookie = FALSE;
    } else {
        return VORX_INVALID_EXI_HEADER;
    }

    TRY(readNextBit(strm, &bit));
    if (bit) {
        hdr->has_options = TRUE;
        /* Options in the header replace out-of-band ones completely. */
        if (outOfBandOpts)
            makeDefaultOpts(&hdr->opts);
    } else {
        hdr->has_options = FALSE;
        if (!outOfBandOpts)
            return VORX_HEADER_OPTIONS_MISMATCH;
    }

    TRY(readNextBit(strm, &bit));
    hdr->is_preview_version = bit;

    TRY(readVersion(strm, &hdr->version_number));

    if (hdr->has_options) {
        TRY(decodeOptionsStream(strm));
        if (IS_BYTE_ALIGNED_FORM(hdr->opts.enumOpt) && strm->context.bitPointer != 0) {
            strm->context.bufferIndx += 1;
            strm->context.bitPointer = 0;
        }
    }

    return checkOptionValues(&hdr->opts);
}
