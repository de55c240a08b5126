// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "kalendar.hh"
#include "priciny.hh"
#include "utf8.hh"

using namespace zaklad;

// dalsiDen must give midnight of the following calendar day, whatever the time of day it is
// handed. The time is dropped, not carried over: 2024-04-30 23:59:59 gives 2024-05-01 at midnight,
// not 2024-05-01 23:59:59.
TEST(kalendar, dalsiDenPresHraniceMesicuALet) {
    struct pripad {
        const char* nazev;
        okamzik od;
        okamzik ocekavano;
    };
    // The February rows take every case of the Gregorian leap rule: 2023 is not divisible by 4,
    // 2024 is, 1900 is divisible by 100 but not by 400, and 2000 is divisible by 400. The last day
    // of December has to carry through the month into the year.
    const pripad pripady[] = {
        {"konec roku", pulnoc(2024, 12, 31), pulnoc(2025, 1, 1)},
        {"unor nepřestupný", pulnoc(2023, 2, 28), pulnoc(2023, 3, 1)},
        {"unor přestupný", pulnoc(2024, 2, 28), pulnoc(2024, 2, 29)},
        {"29. února", pulnoc(2024, 2, 29), pulnoc(2024, 3, 1)},
        {"rok 1900 není přestupný", pulnoc(1900, 2, 28), pulnoc(1900, 3, 1)},
        {"rok 2000 je přestupný", pulnoc(2000, 2, 28), pulnoc(2000, 2, 29)},
        {"čas se zahodí", okamzik{2024, 4, 30, 23, 59, 59}, pulnoc(2024, 5, 1)},
    };
    for (const auto& p : pripady) {
        // The row's name is added to any failure reported in this pass of the loop; without it all
        // rows would fail at the same source line and could not be told apart. EXPECT_EQ does not
        // stop the test, so the rows after a failed one still run.
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(dalsiDen(p.od), p.ocekavano);
    }
}

// A period is reversed only when its start lies after its end. Equal ends are allowed, because a
// period of one day has the same midnight on both sides.
TEST(kalendar, obraceneObdobi) {
    struct pripad {
        const char* nazev;
        // The start comes first and the end second, so the braces of each row read as from and to.
        obdobi o;
        bool obracene;
    };
    // The year has to decide before the month: with 2024-01-01 to 2023-12-31, a check of the
    // months alone sees 1 before 12 and misses the reversal. The seventh field, nanoseconds, still
    // counts, so 1 against 0 is reversed. The eighth, the offset, does not: a comparison that went
    // on to it would find 60 greater than 0 and call two equal clock times reversed.
    const pripad pripady[] = {
        {"jeden den", {pulnoc(2024, 1, 1), pulnoc(2024, 1, 1)}, false},
        {"celý rok", {pulnoc(2024, 1, 1), pulnoc(2024, 12, 31)}, false},
        {"Do o den dřív", {pulnoc(2024, 1, 2), pulnoc(2024, 1, 1)}, true},
        {"Do o rok dřív, pozdější měsíc", {pulnoc(2024, 1, 1), pulnoc(2023, 12, 31)}, true},
        {"Do o nanosekundu dřív",
         {okamzik{2024, 1, 1, 0, 0, 0, 1}, okamzik{2024, 1, 1, 0, 0, 0, 0}},
         true},
        {"posun se nepočítá",
         {okamzik{2024, 1, 1, 0, 0, 0, 0, 60}, okamzik{2024, 1, 1, 0, 0, 0, 0, 0}},
         false},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(p.o.obracene(), p.obracene);
    }
}

// Month and day both start at 1, so zero is refused in either place. The upper limit of the day
// depends on the month and the year: 31 passes for December but not for February, and 29 February
// passes in 2024 but not in 2023.
TEST(kalendar, platneDatum) {
    EXPECT_TRUE(platneDatum(2024, 2, 29));
    EXPECT_FALSE(platneDatum(2023, 2, 29));
    EXPECT_FALSE(platneDatum(2024, 2, 31));
    EXPECT_FALSE(platneDatum(2024, 13, 1));
    EXPECT_FALSE(platneDatum(2024, 0, 1));
    EXPECT_FALSE(platneDatum(2024, 1, 0));
    EXPECT_TRUE(platneDatum(2024, 12, 31));
}

// The single-digit day, month, minute and second show where a form pads with zeros. The forms with
// dots leave day and month bare (5. 3.) yet keep two digits for the minute (14:07); the ISO forms,
// the folder stamp and the parameter pad everything to a fixed width. Only datumCasIso prints the
// seconds.
TEST(tisteneTvary, vsechnyTvaryJednohoOkamziku) {
    const okamzik o{2024, 3, 5, 14, 7, 9};
    EXPECT_EQ(datumTecky(o), "5. 3. 2024");
    EXPECT_EQ(datumCasTecky(o), "5. 3. 2024 14:07");
    EXPECT_EQ(datumKratce(o), "5.3.2024");
    EXPECT_EQ(razitkoSlozky(o), "20240305_1407");
    EXPECT_EQ(datumParametr(o), "20240305");
    EXPECT_EQ(datumIso(o), "2024-03-05");
    EXPECT_EQ(datumCasIso(o), "2024-03-05 14:07:09");
    // Midnight must still fill the stamp with four digits, 0000, so that its width does not change
    // with the hour. The two-digit day and month check that the form with dots adds nothing to
    // them.
    const okamzik pulnocni{2025, 12, 31, 0, 0, 0};
    EXPECT_EQ(razitkoSlozky(pulnocni), "20251231_0000");
    EXPECT_EQ(datumTecky(pulnocni), "31. 12. 2025");
}

// orezBile trims whole Unicode characters, not bytes: the no-break space is two bytes in UTF-8 and
// the ideographic space three. Only the ends are touched, so spaces between letters survive.
TEST(bileZnaky, orezavaJenUnicodeMezeryNaKoncich) {
    struct pripad {
        const char* nazev;
        std::string_view vstup, ocekavano;
    };
    // U+0085 and U+2028 have the Unicode White_Space property and go; U+200B lacks it and stays,
    // although it is invisible too. Bytes that are not valid UTF-8 count as content: in the row
    // with \xff and \xc3 they stand at the very ends, which makes the spaces next to them inner
    // ones that must remain.
    const pripad pripady[] = {
        {"prázdný", "", ""},
        {"jen mezery", " \t\r\n\v\f ", ""},
        {"ASCII okraje", "  AB  ", "AB"},
        {"vnitřek zůstává", " A B ", "A B"},
        {"no-break space", "\u00a0Kůň\u00a0", "Kůň"},
        {"em space a ideografická mezera", "\u2003x\u3000", "x"},
        {"NEL a oddělovač řádků", "\u0085x\u2028", "x"},
        {"narrow no-break", "\u202fx\u205f", "x"},
        {"nula šířky není bílý znak", "\u200bx", "\u200bx"},
        {"vadné UTF-8 zůstává", "\xff x \xc3", "\xff x \xc3"},
        {"diakritika na konci", "Příliš ", "Příliš"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(orezBile(p.vstup), p.ocekavano);
    }
}

// Lowercasing has to work on code points beyond ASCII, while the drive colon, backslashes and
// spaces of a path pass through unchanged.
TEST(malaPismena, ceskaPismenaIAscii) {
    EXPECT_EQ(malaPismena("C:\\Program Files\\VARIO"), "c:\\program files\\vario");
    EXPECT_EQ(malaPismena("ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY"), "žluťoučký kůň úpěl ďábelské ódy");
    // No single arithmetic rule covers these letters. Í is 0x20 below its small form, whereas the
    // others are next to theirs, and the capital is even for Ř (U+0158) and Š (U+0160) but odd for
    // Ň (U+0147), Ľ (U+013D) and Ĺ (U+0139).
    EXPECT_EQ(malaPismena("ŘÍŠE ŠÍŘE Ň Ľ Ĺ Ŕ"), "říše šíře ň ľ ĺ ŕ");
    // The sign × (U+00D7) sits among the Latin-1 capitals but is no letter; adding 0x20 to it as
    // to Ä or Ö would give ÷ (U+00F7). ß is a small letter already and stays.
    EXPECT_EQ(malaPismena("ÄÖÜ ß ×"), "äöü ß ×");
}

// uvozovky puts the value between quotation marks and escapes quotes and backslashes inside it, so
// the reader can see where the value ends. An empty value still shows, as a bare pair of quotes.
TEST(uvozovky, jakoVeZprave) {
    struct pripad {
        std::string_view vstup, ocekavano;
    };
    const pripad pripady[] = {
        {"", R"("")"},
        {"31.2.2024", R"("31.2.2024")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"řádek\nnový\t", R"("řádek\nnový\t")"},
        {"\x01", R"("\x01")"},
        {"\u00a0", R"("\u00a0")"},
        {"\xff", R"("\xff")"},
        {"x", R"("x")"},
    };
    // This table has no name column, so the input itself is printed when a row fails.
    for (const auto& p : pripady) EXPECT_EQ(uvozovky(p.vstup), p.ocekavano) << p.vstup;
}

// Format characters (bidirectional controls, soft hyphen, joiners, tags) and private-use
// characters are invisible or reorder the message, so each shows as its escape.
TEST(uvozovky, neviditelneAObracejiciZnakyJakoEscape) {
    struct pripad {
        std::string_view vstup, ocekavano;
    };
    const pripad pripady[] = {
        {"ab\u202ecd", R"("ab\u202ecd")"},
        {"\u202a\u202b\u202c\u202d", R"("\u202a\u202b\u202c\u202d")"},
        {"\u2066x\u2069", R"("\u2066x\u2069")"},
        {"31.\u00ad2.2024", R"("31.\u00ad2.2024")"},
        {"\u2060\u2064", R"("\u2060\u2064")"},
        {"\u061c\u180e\ufff9", R"("\u061c\u180e\ufff9")"},
        {"\ue000\uf8ff", R"("\ue000\uf8ff")"},
        {"\U000f0000\U0010fffd", R"("\U000f0000\U0010fffd")"},
        {"\U000e0001\U000e0041\U0001d173", R"("\U000e0001\U000e0041\U0001d173")"},
        // Visible characters around them stay as they are.
        {"é→😀", R"("é→😀")"},
    };
    for (const auto& p : pripady) EXPECT_EQ(uvozovky(p.vstup), p.ocekavano) << p.vstup;
}

// Outside text in a log line: nothing in it may end the line or turn the text around it, and
// everything else, backslashes of Windows paths included, stays as it came.
TEST(viditelne, ridiciASmeroveZnakyJakoEscape) {
    struct pripad {
        std::string_view nazev, vstup, ocekavano;
    };
    // Unlike uvozovky, viditelne adds no quotes and leaves quotation marks, backslashes and the
    // no-break space alone. Its result is therefore for reading, not for decoding back: a line
    // feed and the \n in C:\faktury\n.pdf look the same. The row with a zero byte gives its
    // length, 6, because a view made from the bare literal would stop at the first zero and be
    // empty.
    const pripad pripady[] = {
        {"prázdný", "", ""},
        {"číslo s CR LF", "FV\"2024;9010\r\nX", R"(FV"2024;9010\r\nX)"},
        {"tabulátor a zvonek", "a\tb\x07", R"(a\tb\x07)"},
        {"nula a escape", std::string_view("\0\x1b[31m", 6), R"(\x00\x1b[31m)"},
        {"DEL", "x\x7f", R"(x\x7f)"},
        {"C1 NEL", "a\u0085b", R"(a\u0085b)"},
        {"C1 CSI", "\u009b", R"(\u009b)"},
        {"oddělovače řádků", "a\u2028b\u2029", R"(a\u2028b\u2029)"},
        {"přepis směru", "abc\u202egpj.exe", R"(abc\u202egpj.exe)"},
        {"vkládání směru", "\u202a\u202b\u202c\u202d", R"(\u202a\u202b\u202c\u202d)"},
        {"izolace", "\u2066x\u2067\u2068\u2069", R"(\u2066x\u2067\u2068\u2069)"},
        {"značky směru", "\u200e\u200f\u061c", R"(\u200e\u200f\u061c)"},
        {"bajt mimo UTF-8", "a\xff\xc3", R"(a\xff\xc3)"},
        {"cesta Windows", R"(C:\faktury\n.pdf)", R"(C:\faktury\n.pdf)"},
        {"čeština, uvozovky a emoji", "Pekárna „U Nováků“ 😀", "Pekárna „U Nováků“ 😀"},
        {"nezlomitelná mezera zůstane", "1\u00a0000", "1\u00a0000"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(viditelne(p.vstup), p.ocekavano);
    }
}

// A known system error must read as a Czech cause with the system's own message in parentheses.
// One without a Czech text, here EBUSY, comes back as the system's message alone, without
// parentheses.
TEST(priciny, systemoveChybyCeskyAPuvodniVZavorce) {
    struct pripad {
        const char* nazev;
        std::error_code chyba;
        // An owning string, because most of the texts are joined at run time; a view of such a
        // temporary would dangle once the row was built.
        std::string ocekavano;
    };
    const auto posix = [](int c) { return std::error_code(c, std::generic_category()); };
    // The system's wording differs between platforms and C libraries, so the expected text asks
    // the same category for it instead of spelling it out.
    const auto puvodni = [](int c) { return std::generic_category().message(c); };
    // The category matters as much as the number: 5 is EIO in the generic category but access
    // denied among the Windows system codes, so textChyby cannot decide by the value alone.
    const pripad pripady[] = {
        {"plný disk", posix(ENOSPC), "na disku není místo (" + puvodni(ENOSPC) + ")"},
        {"práva", posix(EACCES), "přístup odepřen (" + puvodni(EACCES) + ")"},
        {"není složka", posix(ENOTDIR), "není to složka (" + puvodni(ENOTDIR) + ")"},
        {"neexistuje", posix(ENOENT), "soubor nebo složka neexistuje (" + puvodni(ENOENT) + ")"},
        {"jen pro čtení", posix(EROFS), "disk je jen pro čtení (" + puvodni(EROFS) + ")"},
        {"příliš velký", posix(EFBIG),
         "soubor je na tento disk příliš velký (" + puvodni(EFBIG) + ")"},
        {"zavřená roura", posix(EPIPE), "výstup už nikdo nečte (" + puvodni(EPIPE) + ")"},
        {"obsazené jméno", posix(EEXIST), "to jméno už je obsazené (" + puvodni(EEXIST) + ")"},
        {"neznámá zůstane, jak je", posix(EBUSY), puvodni(EBUSY)},
#if defined(_WIN32)
        // Windows' own codes, as std::filesystem and the system calls give them.
        {"ERROR_DISK_FULL", std::error_code(112, std::system_category()),
         "na disku není místo (" + std::system_category().message(112) + ")"},
        {"ERROR_ACCESS_DENIED", std::error_code(5, std::system_category()),
         "přístup odepřen (" + std::system_category().message(5) + ")"},
        {"ERROR_PATH_NOT_FOUND", std::error_code(3, std::system_category()),
         "soubor nebo složka neexistuje (" + std::system_category().message(3) + ")"},
        {"ERROR_WRITE_PROTECT", std::error_code(19, std::system_category()),
         "disk je jen pro čtení (" + std::system_category().message(19) + ")"},
#endif
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(textChyby(p.chyba), p.ocekavano);
    }
    // Zero means that a call failed without leaving an error number. Passed on as it is, it would
    // be described as no error at all, so it must give the same text as EIO.
    EXPECT_EQ(textChybyErrno(0), textChyby(posix(EIO))) << "bez čísla chyby je to chyba disku";
}

// The driver's messages arrive joined by semicolons, and one text can fit several kinds, so
// precedence matters. An unopenable database wins over the failed login beside it, and a server
// not found wins over an expired login timeout.
TEST(priciny, chybyOvladaceSql) {
    struct pripad {
        const char* nazev;
        std::string_view text;
        druhChybySql druh;
        std::string_view cesky;
        // Rows that leave out the last two fields mean a SQL account and the whole text in
        // parentheses. The fields are filled in order, so a row that sets vZavorce has to spell
        // out this flag too, even when it is false.
        bool uctemWindows = false;
        std::string_view vZavorce = {};  // empty: the whole text
    };
    // Texts as FreeTDS and Microsoft's drivers give them.
    const pripad pripady[] = {
        {"FreeTDS: chybné heslo",
         "[FreeTDS][SQL Server]Login failed for user 'demo'.; [FreeTDS][SQL Server]Unable to "
         "connect to data source",
         druhChybySql::prihlaseni, "SQL server odmítl přihlášení – zkontrolujte účet a heslo"},
        // The refused login that comes with it would send the user after the password.
        {"FreeTDS: bez přístupu do databáze",
         "[FreeTDS][SQL Server]Login failed for user 'demo'.; [FreeTDS][SQL Server]Cannot open "
         "database \"Data0002\" requested by the login. The login failed.; [FreeTDS][SQL "
         "Server]Unable to connect to data source",
         druhChybySql::databaze, "účet nemá do databáze přístup, nebo databáze neexistuje", false,
         "[FreeTDS][SQL Server]Cannot open database \"Data0002\" requested by the login. The "
         "login failed."},
        {"FreeTDS: bez přístupu do databáze, účet Windows",
         "[FreeTDS][SQL Server]Login failed for user 'DOMENA\\ucetni'.; [FreeTDS][SQL "
         "Server]Cannot open database \"Data0002\" requested by the login. The login failed.",
         druhChybySql::databaze, "účet nemá do databáze přístup, nebo databáze neexistuje", true,
         "[FreeTDS][SQL Server]Cannot open database \"Data0002\" requested by the login. The "
         "login failed."},
        // FreeTDS on Linux has no Kerberos to offer the Windows account with.
        {"FreeTDS: účet Windows na Linuxu",
         "[FreeTDS][SQL Server]Unable to connect to data source; [FreeTDS][SQL Server]Adaptive "
         "Server connection failed",
         druhChybySql::prihlaseni,
         "přihlášení účtem Windows se nepovedlo – zadejte SQL účet a heslo", true},
        {"Microsoft: účet Windows odmítnut",
         "[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Login failed for user "
         "'DOMENA\\ucetni'.",
         druhChybySql::prihlaseni,
         "přihlášení účtem Windows se nepovedlo – zadejte SQL účet a heslo", true},
        {"Microsoft: účet Windows z cizí domény, přihlášení Windows",
         "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed. The login is from "
         "an untrusted domain and cannot be used with Integrated authentication.",
         druhChybySql::prihlaseni,
         "přihlášení účtem Windows se nepovedlo – zadejte SQL účet a heslo", true},
        {"účet Windows, server nenalezen",
         "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not "
         "exist; [FreeTDS][SQL Server]Unable to connect to data source",
         druhChybySql::serverNenalezen, "SQL server se nenašel nebo nepřijímá spojení", true},
        {"FreeTDS: zavřený port",
         "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not "
         "exist; [FreeTDS][SQL Server]Unable to connect to data source",
         druhChybySql::serverNenalezen, "SQL server se nenašel nebo nepřijímá spojení"},
        {"FreeTDS: neznámý počítač",
         "[FreeTDS][SQL Server]Unable to connect to data source; [FreeTDS][SQL Server]Unknown "
         "host machine name.",
         druhChybySql::serverNenalezen, "SQL server se nenašel nebo nepřijímá spojení"},
        {"FreeTDS: časový limit dotazu",
         "[FreeTDS][SQL Server]Timeout expired; [FreeTDS][SQL Server]Operation was cancelled",
         druhChybySql::casovyLimit, "SQL server neodpověděl včas"},
        {"FreeTDS: přerušené spojení",
         "[FreeTDS][SQL Server]Read from the server failed; [FreeTDS][SQL Server]Communication "
         "link failure",
         druhChybySql::sit, "spojení se SQL serverem se přerušilo"},
        {"Microsoft: chybné heslo",
         "[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Login failed for user 'ucto'.",
         druhChybySql::prihlaseni, "SQL server odmítl přihlášení – zkontrolujte účet a heslo"},
        {"Microsoft: účet Windows z cizí domény",
         "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed. The login is from "
         "an untrusted domain and cannot be used with Integrated authentication.",
         druhChybySql::prihlaseni, "SQL server odmítl přihlášení – zkontrolujte účet a heslo"},
        {"Microsoft: server nenalezen i s časovým limitem",
         "[Microsoft][ODBC Driver 17 for SQL Server]Login timeout expired; [Microsoft][ODBC "
         "Driver 17 for SQL Server]A network-related or instance-specific error has occurred "
         "while establishing a connection to SQL Server. Server is not found or not accessible.",
         druhChybySql::serverNenalezen, "SQL server se nenašel nebo nepřijímá spojení"},
        {"starý ovladač SQL Server",
         "[Microsoft][ODBC SQL Server Driver][DBNETLIB]SQL Server does not exist or access "
         "denied.",
         druhChybySql::serverNenalezen, "SQL server se nenašel nebo nepřijímá spojení"},
        {"Microsoft: časový limit dotazu",
         "[Microsoft][ODBC Driver 17 for SQL Server]Query timeout expired",
         druhChybySql::casovyLimit, "SQL server neodpověděl včas"},
        {"Microsoft: spojení přerušeno",
         "[Microsoft][ODBC Driver 17 for SQL Server]TCP Provider: An existing connection was "
         "forcibly closed by the remote host.",
         druhChybySql::sit, "spojení se SQL serverem se přerušilo"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // The flag changes the advice, not the evidence. The untrusted domain text stands in the
        // table twice and is prihlaseni both times, but only with the flag does the Czech text
        // suggest a SQL account. A server that was not found reads the same with or without it.
        const auto r = rozpoznejChybuSql(p.text, p.uctemWindows);
        EXPECT_EQ(r.druh, p.druh);
        // The original follows the Czech cause in parentheses. In the database rows only the
        // deciding message is quoted: of the three joined ones in the first such row, the failed
        // login before it and the connection message after it are left out.
        EXPECT_EQ(r.text, std::string(p.cesky) + " (" +
                              std::string(p.vZavorce.empty() ? p.text : p.vZavorce) + ")");
    }
    // A text that fits no known kind must come back word for word, with no Czech cause and no
    // parentheses. Leaving out the second argument means a SQL account.
    const auto neznama = rozpoznejChybuSql("[FreeTDS][SQL Server]Invalid object name 'Doklady'.");
    EXPECT_EQ(neznama.druh, druhChybySql::jiny);
    EXPECT_EQ(neznama.text, "[FreeTDS][SQL Server]Invalid object name 'Doklady'.");
    // Only the Windows account gets that advice; a SQL login whose connection breaks off in the
    // login is not told to use a SQL login.
    const auto sqlUcet = rozpoznejChybuSql(
        "[FreeTDS][SQL Server]Unable to connect to data source; [FreeTDS][SQL Server]Adaptive "
        "Server connection failed");
    // The table holds this same text with the Windows flag set, where it is prihlaseni, so here
    // the flag alone decides the kind.
    EXPECT_EQ(sqlUcet.druh, druhChybySql::jiny);
}

// What poppler and qpdf say of a summary PDF they cannot read, in Czech, theirs in parentheses.
TEST(priciny, chybyKnihovenPdf) {
    struct pripad {
        const char* nazev;
        std::string_view hlaska, cesky;
    };
    // The telling phrase may stand anywhere in the message, after a file name or an offset such as
    // (offset 1234), so it cannot be matched from the start. An empty message has nothing to quote
    // and gives a Czech text without parentheses, different from the one for an empty file; an
    // unknown message is returned unchanged.
    const pripad pripady[] = {
        {"poppler: text místo PDF", "error: Couldn't read xref table",
         "soubor je poškozený, nebo to není PDF (error: Couldn't read xref table)"},
        {"poppler: bez trailer", "error: Couldn't find trailer dictionary",
         "soubor je poškozený, nebo to není PDF (error: Couldn't find trailer dictionary)"},
        {"qpdf: poškozený", "souhrn.pdf: file is damaged",
         "soubor je poškozený, nebo to není PDF (souhrn.pdf: file is damaged)"},
        {"qpdf: bez hlavičky", "souhrn.pdf: not a PDF file",
         "soubor je poškozený, nebo to není PDF (souhrn.pdf: not a PDF file)"},
        {"qpdf: xref", "souhrn.pdf (offset 1234): xref not found",
         "soubor je poškozený, nebo to není PDF (souhrn.pdf (offset 1234): xref not found)"},
        {"qpdf: heslo", "souhrn.pdf: invalid password",
         "soubor je chráněn heslem – uložte ho z Varia znovu bez hesla (souhrn.pdf: invalid "
         "password)"},
        {"šifrované", "error: Encrypted document, password required",
         "soubor je chráněn heslem – uložte ho z Varia znovu bez hesla (error: Encrypted "
         "document, password required)"},
        {"prázdný", "souhrn.pdf: file is empty", "soubor je prázdný (souhrn.pdf: file is empty)"},
        {"knihovna mlčí", "", "soubor není PDF"},
        {"neznámá", "error: Something odd", "error: Something odd"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        EXPECT_EQ(pricinaPdf(p.hlaska), p.cesky);
    }
}

// Advice about the connection is pointless once the server has answered, and a refused login or
// database is such an answer. An unrecognised error, jiny, keeps the advice, because nothing in it
// shows that the server was reached.
TEST(priciny, radaPripojeniJenTamKdeServerNebylDosazen) {
    EXPECT_FALSE(radaPripojeniPlati(druhChybySql::prihlaseni));
    EXPECT_FALSE(radaPripojeniPlati(druhChybySql::databaze));
    EXPECT_TRUE(radaPripojeniPlati(druhChybySql::serverNenalezen));
    EXPECT_TRUE(radaPripojeniPlati(druhChybySql::casovyLimit));
    EXPECT_TRUE(radaPripojeniPlati(druhChybySql::sit));
    EXPECT_TRUE(radaPripojeniPlati(druhChybySql::jiny));
}
