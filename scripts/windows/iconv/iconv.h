/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A small iconv for the Windows build of poppler's C++ frontend, which converts only between
 * UTF-8 and UTF-16/UTF-32. mingw-w64 has no iconv and Debian packages none for it.
 * Encodings: "UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE" (case and the dash do not
 * matter). "UTF-16" and "UTF-32" without an order read and write big-endian with no byte-order
 * mark. Failures set errno as POSIX iconv does: EINVAL for an unknown encoding or an input that
 * ends inside a character, EILSEQ for an invalid sequence, E2BIG when the output is full. */
#ifndef HALVIDOR_ICONV_H
#define HALVIDOR_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct halvidor_iconv* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
