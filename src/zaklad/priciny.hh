// SPDX-License-Identifier: GPL-3.0-or-later
// Why something failed, worded for the user. The operating system, the SQL Server driver and
// the PDF libraries speak English (and the driver's texts differ by driver); the common causes
// get Czech words in front, and the original text follows in parentheses, so what they said is
// kept. One table for the transfer core and both front ends, so a cause reads the same
// wherever it shows.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace zaklad {

// An error of the operating system in Czech: "na disku není místo (No space left on device)".
// The common ones (no space, access denied, not a folder, not found, read-only, too large, a
// pipe nobody reads, a name that is taken) are recognised by their code, also Windows' own
// codes; any other keeps the system's text alone.
std::string textChyby(std::error_code e);
// The same for an errno value; 0 counts as an input/output error.
std::string textChybyErrno(int cislo);

// The kinds of failure a SQL Server driver reports that the user can do something about.
enum class druhChybySql {
    jiny,             // not recognised
    prihlaseni,       // the server refused the login (18456)
    databaze,         // the login may not open the database, or there is none (4060)
    casovyLimit,      // the server did not answer in time
    serverNenalezen,  // no server at that name or port, or it refuses connections
    sit,              // the connection broke off
    sifrovani,        // the server requires an encrypted connection the driver cannot make
};

struct pricinaSql {
    druhChybySql druh = druhChybySql::jiny;
    std::string text;  // Czech words and the driver's text in parentheses; unrecognised: as given
};

// Recognises the driver's text (FreeTDS or Microsoft's drivers, several diagnostic records
// joined with "; ") and words it. The database kind wins over the refused login that drivers
// report with it, a server that cannot be reached over the time-out that comes with it; its
// parentheses keep only the records about the database, since the login itself was good.
// `uctemWindows`: the login was the Windows account, whose refusal has its own advice.
pricinaSql rozpoznejChybuSql(std::string_view text, bool uctemWindows = false);

// The connection help ("Zkoušeno TCP/IP, …") fits every failure to connect but a refused login,
// a database the login may not open and a demand for encryption, where the server was reached.
bool radaPripojeniPlati(druhChybySql druh);

// Why a PDF could not be read or opened, from the PDF library's own message (poppler's or
// qpdf's, in English), kept in parentheses: "soubor je poškozený, nebo to není PDF (error:
// Couldn't read xref table)". Damaged files, files that are no PDF, encrypted and empty ones are
// recognised; another message stays as it is, and an empty one (the library found nothing it
// could read) gives pdfNeniPdf.
std::string pricinaPdf(std::string_view hlaska);

// What the PDF reader finds out itself, in the same words.
inline constexpr std::string_view pdfSHeslem =
    "soubor je chráněn heslem – uložte ho z Varia znovu bez hesla";
inline constexpr std::string_view pdfPrazdny = "soubor je prázdný";
inline constexpr std::string_view pdfNeniPdf = "soubor není PDF";

}  // namespace zaklad
