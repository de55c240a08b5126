// SPDX-License-Identifier: GPL-3.0-or-later
// The table of causes. System errors are matched by their portable condition: the standard
// library maps Windows' own codes (ERROR_DISK_FULL, ERROR_ACCESS_DENIED, …) onto the same
// conditions as errno values, so one table serves both systems. Driver texts are matched by
// phrases that FreeTDS and Microsoft's drivers use, in English, since SQL Server answers in
// English unless a login was set to another language.
#include <algorithm>
#include <array>
#include <cerrno>

#include "priciny.hh"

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

pricinaSql rozpoznejChybuSql(std::string_view text) {
    const std::string m = malymi(text);
    for (const auto& v : vzory)
        for (const auto f : v.fraze)
            if (!f.empty() && m.find(f) != std::string::npos)
                return {v.druh, std::string(v.cesky) + " (" + std::string(text) + ")"};
    return {druhChybySql::jiny, std::string(text)};
}

bool radaPripojeniPlati(druhChybySql druh) {
    return druh != druhChybySql::prihlaseni && druh != druhChybySql::databaze;
}

}  // namespace zaklad
