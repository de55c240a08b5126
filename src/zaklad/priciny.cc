// SPDX-License-Identifier: GPL-3.0-or-later
// The table of causes. System errors are matched by their portable condition: the standard
// library maps Windows' own codes (ERROR_DISK_FULL, ERROR_ACCESS_DENIED, …) onto the same
// conditions as errno values, so one table serves both systems. Driver texts are matched by
// phrases that FreeTDS and Microsoft's drivers use, in English, since SQL Server answers in
// English unless a login was set to another language. The PDF libraries' messages, English
// too, by the words poppler and qpdf use for a damaged, encrypted or empty file.
#include <algorithm>
#include <array>
#include <cerrno>

#include "priciny.hh"
#include "utf8.hh"

namespace zaklad {

namespace {

struct cesky {
    std::errc podminka;
    std::string_view text;
};

constexpr std::array systemove{
    cesky{std::errc::no_space_on_device, "na disku není místo"},
    cesky{std::errc::permission_denied, "přístup odepřen"},
    cesky{std::errc::operation_not_permitted, "přístup odepřen"},
    cesky{std::errc::not_a_directory, "není to složka"},
    cesky{std::errc::no_such_file_or_directory, "soubor nebo složka neexistuje"},
    cesky{std::errc::read_only_file_system, "disk je jen pro čtení"},
    cesky{std::errc::file_too_large, "soubor je na tento disk příliš velký"},
    cesky{std::errc::is_a_directory, "je to složka, ne soubor"},
    cesky{std::errc::filename_too_long, "cesta je příliš dlouhá"},
    cesky{std::errc::io_error, "disk hlásí chybu čtení nebo zápisu"},
    cesky{std::errc::broken_pipe, "výstup už nikdo nečte"},
    cesky{std::errc::file_exists, "to jméno už je obsazené"},
};

struct vzorSql {
    druhChybySql druh;
    std::string_view cesky;
    std::array<std::string_view, 8> fraze;  // lower case; empty ones end the list
};

// In the order they are tried: a text that names two kinds is the first one's.
constexpr std::array vzory{
    // SQL Server's 17835 (Force Encryption against a client without it); SQL Server Native
    // Client says it in its own words.
    vzorSql{druhChybySql::sifrovani,
            "server vyžaduje šifrované spojení",
            {"encryption is required to connect", "encryption not supported on the client"}},
    vzorSql{druhChybySql::databaze,
            "účet nemá do databáze přístup, nebo databáze neexistuje",
            {"cannot open database"}},
    vzorSql{druhChybySql::prihlaseni,
            "SQL server odmítl přihlášení – zkontrolujte účet a heslo",
            {"login failed", "untrusted domain"}},
    vzorSql{
        druhChybySql::serverNenalezen,
        "SQL server se nenašel nebo nepřijímá spojení",
        {"unable to connect: adaptive server is unavailable", "unknown host", "server is not found",
         "does not exist or access denied", "could not open a connection",
         "network-related or instance-specific", "connection refused", "server was not found"}},
    vzorSql{druhChybySql::casovyLimit,
            "SQL server neodpověděl včas",
            {"timeout expired", "timed out", "time-out"}},
    vzorSql{druhChybySql::sit,
            "spojení se SQL serverem se přerušilo",
            {"communication link failure", "read from the server failed",
             "write to the server failed", "forcibly closed", "connection reset",
             "general network error", "broken pipe", "server closed the connection"}},
};

std::string malymi(std::string_view s) {
    std::string m(s);
    std::ranges::transform(m, m.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return m;
}

// The records of a joined driver text that contain the phrase, joined again.
std::string zaznamySFrazi(std::string_view text, std::string_view fraze) {
    std::string vybrane;
    for (std::size_t od = 0; od <= text.size();) {
        const auto konec = std::min(text.find("; ", od), text.size());
        const std::string_view zaznam = text.substr(od, konec - od);
        if (malymi(zaznam).find(fraze) != std::string::npos) {
            if (!vybrane.empty()) vybrane += "; ";
            vybrane += zaznam;
        }
        od = konec + 2;
    }
    return vybrane;
}

}  // namespace

std::string textChyby(std::error_code e) {
    const std::string puvodni = e.message();
    for (const auto& s : systemove)
        if (e == s.podminka) return std::string(s.text) + " (" + puvodni + ")";
    return puvodni;
}

std::string textChybyErrno(int cislo) {
    return textChyby(std::error_code(cislo ? cislo : EIO, std::generic_category()));
}

pricinaSql rozpoznejChybuSql(std::string_view text, bool uctemWindows) {
    const std::string m = malymi(text);
    const auto obsahuje = [&](std::string_view f) { return m.find(f) != std::string::npos; };
    const auto sPuvodnim = [](druhChybySql druh, std::string_view cesky, std::string_view puvodni) {
        return pricinaSql{druh, std::string(cesky) + " (" + std::string(puvodni) + ")"};
    };
    const vzorSql* vzor = nullptr;
    std::string_view fraze;
    for (const auto& v : vzory) {
        for (const auto f : v.fraze)
            if (!f.empty() && obsahuje(f)) {
                fraze = f;
                break;
            }
        if (!fraze.empty()) {
            vzor = &v;
            break;
        }
    }
    // A Windows account the server will not take, or one FreeTDS cannot even offer without
    // Kerberos: a SQL login is the way in, not a password.
    if (uctemWindows && (!vzor || vzor->druh == druhChybySql::prihlaseni) &&
        (obsahuje("login failed") || obsahuje("untrusted domain") ||
         obsahuje("adaptive server connection failed")))
        return sPuvodnim(druhChybySql::prihlaseni,
                         "přihlášení účtem Windows se nepovedlo – zadejte SQL účet a heslo", text);
    if (!vzor) return {druhChybySql::jiny, std::string(text)};
    // The refused login that SQL Server reports beside it is this very refusal: the login itself
    // was good, and saying otherwise would send the user after the password.
    if (vzor->druh == druhChybySql::databaze)
        return sPuvodnim(vzor->druh, vzor->cesky, zaznamySFrazi(text, fraze));
    return sPuvodnim(vzor->druh, vzor->cesky, text);
}

bool radaPripojeniPlati(druhChybySql druh) {
    return druh != druhChybySql::prihlaseni && druh != druhChybySql::databaze &&
           druh != druhChybySql::sifrovani;
}

namespace {

struct pricinaKnihovnyPdf {
    std::string_view cesky;
    std::array<std::string_view, 12> fraze;  // lower case; empty ones end the list
};

// In the order they are tried: an encrypted file that also fails to parse is the encrypted one.
constexpr std::array pricinyPdf{
    pricinaKnihovnyPdf{pdfSHeslem, {"password", "encrypt"}},
    pricinaKnihovnyPdf{pdfPrazdny, {"file is empty", "empty file", "zero-length"}},
    pricinaKnihovnyPdf{
        "soubor je poškozený, nebo to není PDF",
        {"xref", "trailer", "damaged", "not a pdf", "pdf header", "header not found", "catalog",
         "eof", "unexpected end", "syntax error", "invalid", "can't find"}},
};

}  // namespace

std::string pricinaPdf(std::string_view hlaska) {
    if (orezBile(hlaska).empty()) return std::string(pdfNeniPdf);
    const std::string m = malymi(hlaska);
    for (const auto& p : pricinyPdf)
        for (const auto f : p.fraze)
            if (!f.empty() && m.find(f) != std::string::npos)
                return std::string(p.cesky) + " (" + std::string(hlaska) + ")";
    return std::string(hlaska);
}

}  // namespace zaklad
