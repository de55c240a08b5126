// SPDX-License-Identifier: GPL-3.0-or-later
// Statement recognition. A batch is cut at semicolons outside quotes and comments; each piece
// has its white space collapsed. The pieces may be the isolation prefix and other harmless
// SET statements, DECLAREs (which is how the program names the period parameters), a USE,
// and one statement, which must equal one of the program's fixed texts (case-blind). A piece
// that would write anywhere makes the whole batch a write, which is refused.
#include <array>

#include "dotazy.hh"
#include "sim_impl.hh"

using namespace zaklad;
using namespace sql;

namespace variosim::detail {
namespace {

// Sorts the text of a batch into one kind of request and collects what the caller needs to run it.
// rozeberDavku drives the work: rozdel cuts the text into cleaned pieces, each piece is tested as
// write, setting, DECLARE or USE, and what remains is compared with the list from znamePrikazy.
// That list is cut by the same rozdel, so layout and comments cannot make a known statement
// differ. The verdict, the variables and the database name travel back in one rozbor; the only
// state kept between calls is the statement list, built once.
bool bily(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Cuts the text at semicolons outside quotes, brackets and comments; comments become blanks
// and white-space runs one blank.
std::vector<std::string> rozdel(std::string_view t) {
    std::vector<std::string> kusy;
    std::string kus;
    auto mezera = [&] {
        if (!kus.empty() && kus.back() != ' ') kus += ' ';
    };
    // Trims the trailing blank before the emptiness test, so ";;" or a piece holding only a
    // comment yields nothing.
    auto uzavri = [&] {
        while (!kus.empty() && kus.back() == ' ') kus.pop_back();
        if (!kus.empty()) kusy.push_back(kus);
        kus.clear();
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        // Quoted text is copied as it stands, blanks and semicolons included. Only the matching
        // closing character ends it; without one, the rest of the text belongs to this piece.
        if (c == '\'' || c == '"' || c == '[') {
            const char zaver = c == '[' ? ']' : c;
            kus += c;
            ++i;
            while (i < t.size()) {
                kus += t[i];
                if (t[i] == zaver) {
                    // A doubled closing character stands for itself and does not end the quote: in
                    // 'a''b' both middle quotes are copied and the scan goes on to b.
                    if (i + 1 < t.size() && t[i + 1] == zaver) {
                        kus += t[++i];
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
            while (i < t.size() && t[i] != '\n') ++i;
            mezera();
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            // T-SQL block comments nest.
            int hloubka = 0;
            // The scan starts on the opening mark itself, so the first turn raises the depth to 1
            // and the zero test can only succeed after a closing mark. An unclosed comment
            // swallows the rest of the text.
            while (i < t.size()) {
                if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '*') {
                    ++hloubka;
                    i += 2;
                } else if (t[i] == '*' && i + 1 < t.size() && t[i + 1] == '/') {
                    i += 2;
                    if (--hloubka == 0) break;
                } else {
                    ++i;
                }
            }
            mezera();
        } else if (c == ';') {
            uzavri();
            ++i;
        } else if (bily(c)) {
            if (!kus.empty()) mezera();
            ++i;
        } else {
            kus += c;
            ++i;
        }
    }
    uzavri();
    return kusy;
}

// Case-blind prefix test that ends at a word boundary: "SET NOCOUNT ON" starts with "SET NOCOUNT",
// but "USER" does not start with "USE". It relies on rozdel having left single blanks outside
// quotes.
bool zacina(std::string_view kus, std::string_view predpona) {
    return kus.size() >= predpona.size() &&
           stejneBezVelikosti(kus.substr(0, predpona.size()), predpona) &&
           (kus.size() == predpona.size() || kus[predpona.size()] == ' ');
}

std::string_view prvniSlovo(std::string_view kus) {
    return kus.substr(0, kus.find(' '));
}

constexpr std::string_view izolace = "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";

// Judges by the first word, upper-cased, so the list must stay in upper case. A SELECT is the one
// kind whose whole text is searched.
bool jeZapis(std::string_view kus) {
    static constexpr std::array<std::string_view, 27> slova = {
        "INSERT",   "UPDATE",   "DELETE",      "MERGE",     "CREATE",     "ALTER",        "DROP",
        "TRUNCATE", "GRANT",    "REVOKE",      "DENY",      "EXEC",       "EXECUTE",      "BULK",
        "BACKUP",   "RESTORE",  "DBCC",        "BEGIN",     "COMMIT",     "ROLLBACK",     "SAVE",
        "KILL",     "SHUTDOWN", "RECONFIGURE", "WRITETEXT", "UPDATETEXT", "SP_EXECUTESQL"};
    const std::string prvni = velka(prvniSlovo(kus));
    for (const auto s : slova)
        if (prvni == s) return true;
    // SELECT ... INTO creates a table.
    const std::string v = velka(kus);
    return prvni == "SELECT" && v.find(" INTO ") != std::string::npos;
}

// Accepts a piece by its leading option words; the value that follows is not examined.
bool jeNastaveni(std::string_view kus) {
    static constexpr std::array<std::string_view, 17> volby = {"SET TRANSACTION ISOLATION LEVEL",
                                                               "SET TEXTSIZE",
                                                               "SET NOCOUNT",
                                                               "SET ANSI_NULLS",
                                                               "SET ANSI_NULL_DFLT_ON",
                                                               "SET ANSI_PADDING",
                                                               "SET ANSI_WARNINGS",
                                                               "SET QUOTED_IDENTIFIER",
                                                               "SET CONCAT_NULL_YIELDS_NULL",
                                                               "SET ARITHABORT",
                                                               "SET DATEFORMAT",
                                                               "SET DATEFIRST",
                                                               "SET LANGUAGE",
                                                               "SET LOCK_TIMEOUT",
                                                               "SET IMPLICIT_TRANSACTIONS",
                                                               "SET XACT_ABORT",
                                                               "SET CURSOR_CLOSE_ON_COMMIT"};
    // A piece with an equals sign or a variable in it is more than a plain option, so it is left
    // to be matched as a statement.
    if (kus.find('=') != std::string_view::npos || kus.find('@') != std::string_view::npos)
        return false;
    for (const auto v : volby)
        if (zacina(kus, v)) return true;
    return false;
}

// "DECLARE @od varchar(8) = @P1", "= '20240101'", "= N'...'", "= NULL" or no value.
bool ctiDeklaraci(std::string_view kus, rozbor& r) {
    kus.remove_prefix(8);  // "DECLARE "
    const auto mezera = kus.find(' ');
    if (kus.empty() || kus[0] != '@' || mezera == std::string_view::npos) return false;
    // Names are kept in upper case because the later lookups use "@OD" and "@DO".
    const std::string jmeno = velka(kus.substr(0, mezera));
    std::string_view zbytek = kus.substr(mezera + 1);
    if (zbytek.starts_with("AS ") || zbytek.starts_with("as ")) zbytek.remove_prefix(3);
    prirazeni p;
    const auto rovno = zbytek.find('=');
    if (rovno != std::string_view::npos) {
        std::string_view hodnota = zbytek.substr(rovno + 1);
        while (!hodnota.empty() && hodnota.front() == ' ') hodnota.remove_prefix(1);
        if (!hodnota.empty() && hodnota[0] == '@') {
            // A reference must be a single name. A blank in it means more text follows, such as a
            // second variable in the same DECLARE.
            if (hodnota.find(' ') != std::string_view::npos) return false;
            p.Literal = false;
            // For a reference, Hodnota holds the name of the other variable, not a value; Literal
            // tells the two apart and the caller resolves the name.
            p.Hodnota = velka(hodnota);
        } else if (stejneBezVelikosti(hodnota, "NULL")) {
            p.Hodnota.reset();
        } else {
            if (!hodnota.empty() && (hodnota[0] == 'N' || hodnota[0] == 'n'))
                hodnota.remove_prefix(1);
            // Only quoted values pass from here on; a number or nothing after the equals sign is
            // refused.
            if (hodnota.size() < 2 || hodnota.front() != '\'' || hodnota.back() != '\'')
                return false;
            std::string text;
            for (std::size_t i = 1; i + 1 < hodnota.size(); ++i) {
                if (hodnota[i] == '\'') {
                    // A quote inside must be doubled, and the second one may not be the closing
                    // quote. 'a''b' gives a'b, while "'20240101', @do varchar(8) = '20240131'"
                    // fails at the quote after the first date, since a comma follows it.
                    if (hodnota[i + 1] != '\'' || i + 2 >= hodnota.size()) return false;
                    ++i;
                }
                text += hodnota[i];
            }
            p.Hodnota = text;
        }
    }
    // A repeated name replaces the earlier value.
    r.Promenne[jmeno] = p;
    return true;
}

// A kind paired with the cleaned text that a batch must equal to be of that kind.
struct znamy {
    druhPrikazu Druh;
    std::string Text;
};

const std::vector<znamy>& znamePrikazy() {
    // Built on the first call and shared by later ones; C++ makes this initialisation safe when
    // several threads arrive at once.
    static const std::vector<znamy> z = [] {
        auto jeden = [](std::string_view t) {
            auto kusy = rozdel(t);
            // The register text carries its prefix; only the statement itself is compared.
            return kusy.empty() ? std::string() : kusy.back();
        };
        return std::vector<znamy>{
            {druhPrikazu::registr, jeden(sqlRegistrFirem)},
            {druhPrikazu::katalog, jeden(sqlKatalogFirem)},
            {druhPrikazu::faktury, jeden(sqlFaktury)},
            {druhPrikazu::polozky, jeden(sqlPolozky)},
            {druhPrikazu::roky, jeden(sqlRoky)},
            {druhPrikazu::knihy, jeden(sqlKnihy)},
            {druhPrikazu::typy, jeden(sqlTypy)},
            {druhPrikazu::ping, "SELECT 1"},
        };
    }();
    return z;
}

}  // namespace

// These names are more than labels: the log writes them as "druh", and planned faults are looked
// up by them, so a renamed one changes both.
std::string_view nazevDruhu(druhPrikazu d) {
    switch (d) {
        case druhPrikazu::registr:
            return "registr";
        case druhPrikazu::katalog:
            return "katalog";
        case druhPrikazu::faktury:
            return "faktury";
        case druhPrikazu::polozky:
            return "polozky";
        case druhPrikazu::roky:
            return "roky";
        case druhPrikazu::knihy:
            return "knihy";
        case druhPrikazu::typy:
            return "typy";
        case druhPrikazu::ping:
            return "ping";
        case druhPrikazu::nastaveni:
            return "nastaveni";
        case druhPrikazu::pouzij:
            return "pouzij";
        case druhPrikazu::zapis:
            return "zapis";
        case druhPrikazu::neznamy:
            return "neznamy";
    }
    return "neznamy";
}

// Gives a batch one canonical spelling: "SET NOCOUNT ON;;  SELECT 1 -- x" becomes "SET NOCOUNT ON;
// SELECT 1". Letter case is kept.
std::string normalizuj(std::string_view text) {
    std::string ven;
    for (const auto& k : rozdel(text)) {
        if (!ven.empty()) ven += "; ";
        ven += k;
    }
    return ven;
}

// Returns early with the whole normalized batch when no single statement can be named. On those
// paths Druh keeps its default, neznamy, unless it is set explicitly.
rozbor rozeberDavku(std::string_view text) {
    rozbor r;
    std::vector<std::string> kusy = rozdel(text);
    // T-SQL needs no semicolon after the prefix; split it off when one is missing.
    if (!kusy.empty() && kusy[0].size() > izolace.size() && zacina(kusy[0], izolace)) {
        // zacina has proved that a blank follows the prefix, so the +1 skips exactly that blank.
        // The rest must be copied out before the piece is shortened.
        std::string zbytek = kusy[0].substr(izolace.size() + 1);
        kusy[0].resize(izolace.size());
        kusy.insert(kusy.begin() + 1, zbytek);
    }
    std::vector<std::string> prikazy;
    bool nastaveni = false;
    for (std::size_t i = 0; i < kusy.size(); ++i) {
        const std::string& k = kusy[i];
        if (jeZapis(k)) {
            r.Druh = druhPrikazu::zapis;
            r.Normalizovany = normalizuj(text);
            return r;
        }
        if (stejneBezVelikosti(k, izolace)) {
            // The prefix counts only as the very first piece; later it is just another setting.
            if (i == 0) r.Predpona = true;
            nastaveni = true;
        } else if (jeNastaveni(k)) {
            nastaveni = true;
        } else if (zacina(k, "DECLARE")) {
            if (!ctiDeklaraci(k, r)) {
                r.Normalizovany = normalizuj(text);
                return r;  // neznamy
            }
        } else if (zacina(k, "USE") && k.size() > 4) {
            std::string db = k.substr(4);
            // "USE [Data2024]" and "USE Data2024" give the same name.
            if (db.size() > 2 && db.front() == '[' && db.back() == ']')
                db = db.substr(1, db.size() - 2);
            r.Databaze = db;
            prikazy.push_back(k);
        } else {
            prikazy.push_back(k);
        }
    }
    if (prikazy.size() > 1) {
        r.Normalizovany = normalizuj(text);
        return r;
    }
    if (prikazy.empty()) {
        // An empty batch is answered like SET: with a bare DONE.
        r.Druh = nastaveni || kusy.empty() ? druhPrikazu::nastaveni : druhPrikazu::neznamy;
        r.Normalizovany = normalizuj(text);
        return r;
    }
    // From here the prefix and the DECLAREs are dropped, so the comparison and the fault lookup
    // see only the statement.
    r.Normalizovany = prikazy[0];
    // With exactly one statement left, a database name can only have come from that statement
    // being a USE.
    if (!r.Databaze.empty()) {
        r.Druh = druhPrikazu::pouzij;
        return r;
    }
    for (const auto& z : znamePrikazy())
        if (stejneBezVelikosti(z.Text, r.Normalizovany)) {
            r.Druh = z.Druh;
            return r;
        }
    return r;
}

}  // namespace variosim::detail
