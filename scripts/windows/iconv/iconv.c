/* SPDX-License-Identifier: GPL-3.0-or-later */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

/* Converts text between Unicode encodings one character at a time: cti decodes a code point from
   the input and pis encodes it for the output. iconv_open turns the two names into a
   heap-allocated pair of encodings, iconv loops over the input with it, and iconv_close frees it.
   The handle is not changed by a conversion, so a caller resumes simply by passing the advanced
   pointers again. */
enum kodovani { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

struct halvidor_iconv {
    enum kodovani z, na;
};

/* Returns 1 and sets *k for a known name, otherwise 0. The name is normalised first, so "utf-16le"
   becomes "UTF16LE". */
static int jmeno(const char* s, enum kodovani* k) {
    char n[16];
    size_t j = 0;
    for (; *s; ++s) {
        char c = *s;
        if (c == '-' || c == '_') continue;
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        /* Leaves room for the terminating zero; a name of more than 15 kept characters matches no
           entry anyway. */
        if (j + 1 >= sizeof n) return 0;
        n[j++] = c;
    }
    n[j] = 0;
    static const struct { const char* n; enum kodovani k; } znama[] = {
        {"UTF8", UTF8},       {"UTF16LE", UTF16LE}, {"UTF16BE", UTF16BE}, {"UTF16", UTF16BE},
        {"UTF32LE", UTF32LE}, {"UTF32BE", UTF32BE}, {"UTF32", UTF32BE},
    };
    for (size_t i = 0; i < sizeof znama / sizeof znama[0]; ++i) {
        const char *a = znama[i].n, *b = n;
        while (*a && *a == *b) ++a, ++b;
        /* Both strings must have ended, otherwise "UTF16" would match the start of "UTF16LE". */
        if (!*a && !*b) {
            *k = znama[i].k;
            return 1;
        }
    }
    return 0;
}

iconv_t iconv_open(const char* tocode, const char* fromcode) {
    struct halvidor_iconv c;
    /* Both names are checked before anything is allocated, so this failure has nothing to free. */
    if (!jmeno(tocode, &c.na) || !jmeno(fromcode, &c.z)) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    iconv_t h = malloc(sizeof *h);
    if (!h) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    *h = c;
    return h;
}

/* Takes a handle from a successful iconv_open; the error value (iconv_t)-1 is not heap memory and
   must not be passed. */
int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}

/* Reads one character; returns the bytes it took, 0 for a truncated input, -1 for an invalid one. */
static int cti(enum kodovani k, const unsigned char* p, size_t n, uint32_t* z) {
    /* p[0] is read without a check, so n must be at least 1; the loop in iconv ensures it. */
    switch (k) {
        case UTF8: {
            static const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
            /* The first byte gives the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1
               could only start overlong forms, and 0xF5 upwards would exceed 0x10FFFF. */
            int d = p[0] < 0x80 ? 1 : p[0] < 0xC2 ? -1 : p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3
                  : p[0] < 0xF5 ? 4 : -1;
            if (d < 0) return -1;
            /* The shift leaves the payload bits of the first byte, 0x1F for two bytes. C3 A9 gives
               3, then 3 << 6 | 0x29 = 0xE9. */
            uint32_t v = d == 1 ? p[0] : p[0] & (0x7F >> d);
            for (int i = 1; i < d; ++i) {
                /* Checked byte by byte, so a wrong byte already present is reported as invalid
                   even when the rest is missing. */
                if ((size_t)i >= n) return 0;
                if ((p[i] & 0xC0) != 0x80) return -1;
                v = (v << 6) | (p[i] & 0x3F);
            }
            /* Refuses overlong forms, such as E0 80 80 for 0, and surrogates. */
            if (v < min[d] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return -1;
            *z = v;
            return d;
        }
        case UTF16LE:
        case UTF16BE: {
            if (n < 2) return 0;
            uint32_t a = k == UTF16LE ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
            /* A low surrogate cannot come first. */
            if (a >= 0xDC00 && a < 0xE000) return -1;
            if (a < 0xD800 || a >= 0xE000) {
                *z = a;
                return 2;
            }
            if (n < 4) return 0;
            uint32_t b = k == UTF16LE ? p[2] | p[3] << 8 : p[2] << 8 | p[3];
            /* A high surrogate needs a low one after it. D83D DE00 gives 0x10000 + (0x3D << 10) +
               0x200 = 0x1F600. */
            if (b < 0xDC00 || b >= 0xE000) return -1;
            *z = 0x10000 + ((a - 0xD800) << 10) + (b - 0xDC00);
            return 4;
        }
        default: {
            if (n < 4) return 0;
            uint32_t v = k == UTF32LE ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24
                                      : (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
            if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return -1;
            *z = v;
            return 4;
        }
    }
}

/* Writes one character into b; returns its length in bytes. */
static size_t pis(enum kodovani k, uint32_t z, unsigned char* b) {
    /* Does no checking: z must be a code point that cti accepted, and b must hold 4 bytes. */
    switch (k) {
        case UTF8:
            if (z < 0x80) return b[0] = (unsigned char)z, 1;
            if (z < 0x800) return b[0] = 0xC0 | z >> 6, b[1] = 0x80 | (z & 0x3F), 2;
            if (z < 0x10000)
                return b[0] = 0xE0 | z >> 12, b[1] = 0x80 | (z >> 6 & 0x3F), b[2] = 0x80 | (z & 0x3F), 3;
            b[0] = 0xF0 | z >> 18, b[1] = 0x80 | (z >> 12 & 0x3F), b[2] = 0x80 | (z >> 6 & 0x3F);
            b[3] = 0x80 | (z & 0x3F);
            return 4;
        case UTF16LE:
        case UTF16BE: {
            uint16_t j[2];
            size_t n = 1;
            /* Subtracting 0x10000 does not touch the low ten bits, so the second unit takes them
               from z directly. 0x1F600 becomes D83D DE00. */
            if (z < 0x10000) j[0] = (uint16_t)z;
            else j[0] = (uint16_t)(0xD800 + ((z - 0x10000) >> 10)), j[1] = (uint16_t)(0xDC00 + (z & 0x3FF)), n = 2;
            for (size_t i = 0; i < n; ++i) {
                /* The comparison is 0 or 1 and picks the byte's place: the high byte goes second
                   in little-endian, first in big-endian. */
                b[2 * i + (k == UTF16LE)] = j[i] >> 8;
                b[2 * i + (k != UTF16LE)] = j[i] & 0xFF;
            }
            return 2 * n;
        }
        default:
            for (int i = 0; i < 4; ++i) b[k == UTF32LE ? i : 3 - i] = (unsigned char)(z >> 8 * i);
            return 4;
    }
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
    /* No state is kept between calls, so a reset or a flush has nothing to do. */
    if (!inbuf || !*inbuf) return 0;
    /* Plain char may be signed, which would break comparisons such as p[0] < 0x80. */
    const unsigned char* p = (const unsigned char*)*inbuf;
    size_t n = *inbytesleft;
    /* Success returns 0, the number of irreversible conversions, as none are made. */
    size_t vysledek = 0;
    while (n > 0) {
        uint32_t z;
        const int d = cti(cd->z, p, n, &z);
        if (d <= 0) {
            errno = d == 0 ? EINVAL : EILSEQ;
            vysledek = (size_t)-1;
            break;
        }
        unsigned char b[4];
        const size_t m = pis(cd->na, z, b);
        /* The character is encoded aside first, so one that does not fit is neither written in
           part nor consumed. */
        if (m > *outbytesleft) {
            errno = E2BIG;
            vysledek = (size_t)-1;
            break;
        }
        for (size_t i = 0; i < m; ++i) (*outbuf)[i] = (char)b[i];
        *outbuf += m;
        *outbytesleft -= m;
        /* Only whole converted characters are passed over. After "A" and a lone C3, *inbuf points
           at C3, one byte is left and errno is EINVAL. */
        p += d;
        n -= (size_t)d;
    }
    *inbuf = (char*)p;
    *inbytesleft = n;
    return vysledek;
}
