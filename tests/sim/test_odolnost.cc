// SPDX-License-Identifier: GPL-3.0-or-later
// Bad clients on a raw socket: each malformed conversation must end that connection, and the
// server must go on serving the real client afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "dotazy.hh"
#include "odbc.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;

namespace {

// Builds TDS messages byte by byte and sends them over plain TCP, so that tests can break them in
// ways a real client library would not. Payload builders such as login7 and parametr produce
// message bodies, paket puts the eight-byte header before them, and the odolnost fixture's socket
// helpers send them and read the answer. A conversation goes PRELOGIN, LOGIN7, then batches or
// RPCs, and each answer is read before the next message when its content matters. Tests of damaged
// input finish by logging in through ODBC, which shows that the server still works.
std::string paket(std::uint8_t typ, std::string_view data, std::uint8_t stav = 1, int delka = -1) {
    // A delka of zero or more replaces the true length, which lets a test lie about it. By default
    // the 50-byte prelogin gives 58, sent high byte first as 00 3a.
    const int d = delka >= 0 ? delka : static_cast<int>(data.size() + 8);
    std::string p = {static_cast<char>(typ),
                     static_cast<char>(stav),
                     static_cast<char>(d >> 8),
                     static_cast<char>(d & 0xff),
                     0,
                     0,
                     0,
                     0};
    return p + std::string(data);
}

// FreeTDS 1.3's PRELOGIN payload.
const std::string prelogin = std::string(
    "\x00\x00\x1a\x00\x06\x01\x00\x20\x00\x01\x02\x00\x21\x00\x0c\x03\x00\x2d\x00\x04\x04\x00\x31"
    "\x00\x01\xff"
    "\x09\x00\x00\x00\x00\x00\x02MSSQLServer\x00\xdd\x20\x00\x00\x00",
    50);

// Puts a zero byte after each character, which is UTF-16LE for ASCII input and nothing else:
// "demo" becomes eight bytes.
std::string u16(std::string_view ascii) {
    std::string v;
    for (const char c : ascii) v += {c, '\0'};
    return v;
}

// Appends the lowest n bytes of v, low byte first: le(s, 94, 2) adds 5e 00. n may be at most 4, as
// a shift by 32 or more is undefined for this type.
void le(std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
}

// A LOGIN7 for TDS 7.4, laid out as FreeTDS lays it out.
std::string login7(std::string_view uzivatel, std::string_view heslo, std::string_view databaze) {
    std::string heslo16 = u16(heslo);
    // LOGIN7 carries the password with the halves of each byte swapped and the result XORed with
    // a5: 'd' is 64, swapped 46, sent as e3. The zero bytes of UTF-16 are changed too and become
    // a5.
    for (char& c : heslo16) {
        const auto b = static_cast<std::uint8_t>(c);
        c = static_cast<char>(static_cast<std::uint8_t>((b << 4 | b >> 4) ^ 0xa5));
    }
    // The order is that of the offset table written below, so an entry can't be moved or left out;
    // unused ones stay as empty strings.
    const std::string retezce[] = {
        u16("test"), u16(uzivatel),     heslo16,      u16("Odolnost"), u16("127.0.0.1"), "",
        "",          u16("us_english"), u16(databaze)};
    std::string pevna;
    le(pevna, 0, 4);  // length, filled in below
    le(pevna, 0x74000004, 4);
    le(pevna, 4096, 4);
    le(pevna, 0, 4);
    le(pevna, 1234, 4);
    le(pevna, 0, 4);
    pevna += std::string("\xe0\x03\x20\x00", 4);
    le(pevna, 0, 4);
    le(pevna, 0x405, 4);
    // The fixed part is 94 bytes: 36 written so far, nine pairs of four, six for the client ID,
    // three more pairs and a last four. Strings start right after it, so a field added to pevna
    // must change this number.
    std::size_t od = 94;
    std::string telo;
    for (int i = 0; i < 9; ++i) {
        le(pevna, static_cast<std::uint32_t>(od), 2);
        // Offsets count bytes but lengths count UTF-16 characters, hence the halving. "test" gets
        // offset 94 and length 4, and the user name then starts at 102.
        le(pevna, static_cast<std::uint32_t>(retezce[i].size() / 2), 2);
        telo += retezce[i];
        od += retezce[i].size();
    }
    pevna += std::string(6, '\0');  // client ID
    // Three empty entries, each pointing at the end of the strings with length 0.
    for (int i = 0; i < 3; ++i) le(pevna, static_cast<std::uint32_t>(od), 2), le(pevna, 0, 2);
    le(pevna, 0, 4);
    std::string v = pevna + telo;
    const auto n = static_cast<std::uint32_t>(v.size());
    // The total is known once the strings are in place, so it overwrites the four zero bytes at
    // the front, low byte first.
    for (int i = 0; i < 4; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i) & 0xff);
    return v;
}

// Goes before the text of the batches and RPCs below. The lengths are explicit because the
// literals contain zero bytes, at which a plain conversion would stop; together they make 22
// bytes.
const std::string allHeaders = std::string("\x16\x00\x00\x00\x12\x00\x00\x00\x02\x00", 10) +
                               std::string(8, '\0') + std::string("\x01\x00\x00\x00", 4);

class odolnost : public test::sBezicimServerem {
protected:
    // The caller owns the returned descriptor and closes it. port_ is read at the call, so a test
    // that restarts the server has to do so first.
    int pripojTcp() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    static void posli(int fd, std::string_view d) {
        while (!d.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the whole test program. The loop is there because send may take just
            // part of the data.
            const ssize_t n = ::send(fd, d.data(), d.size(), MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may already have closed
            d.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Everything the server sends until it closes; nullopt when it keeps the connection open.
    static std::optional<std::string> doKonce(int fd, int ms = 3000) {
        std::string v;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The limit applies to each wait, not to the whole reading, so a server that keeps
            // sending is read on.
            if (::poll(&p, 1, ms) <= 0) return std::nullopt;
            char b[4096];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            // Zero is an orderly close and a negative result usually a reset, which TCP sends when
            // a socket is closed with unread input. Either way the connection has ended.
            if (n <= 0) return v;
            v.append(b, static_cast<std::size_t>(n));
        }
    }
    // Reads one whole message and returns its payload with the packet headers removed. Packets are
    // joined until one has the end bit in its status; if the connection closes first, what has
    // arrived so far is returned. There is no time limit here, unlike in doKonce.
    static std::string odpoved(int fd) {
        std::string v;
        for (;;) {
            char h[8];
            if (::recv(fd, h, 8, MSG_WAITALL) != 8) return v;
            // The casts to unsigned matter: a length byte of 80 or more could otherwise be
            // sign-extended and spoil the sum.
            const int d =
                (static_cast<std::uint8_t>(h[2]) << 8 | static_cast<std::uint8_t>(h[3])) - 8;
            std::string data(static_cast<std::size_t>(d), '\0');
            if (d > 0 && ::recv(fd, data.data(), data.size(), MSG_WAITALL) != d) return v;
            v += data;
            if (h[1] & 1) return v;
        }
    }
    void skutecnyKlientFunguje() {
        test::spojeni s;
        ASSERT_TRUE(s.pripoj(test::retezec(port_, "Data0001", "demo", "demo")));
        EXPECT_EQ(s.dotaz(std::string(variosim::sqlTypy)).Radky.size(), 4u);
    }
};

TEST_F(odolnost, preloginOdpovedBezSifrovani) {
    const int fd = pripojTcp();
    posli(fd, paket(0x12, prelogin));
    const std::string o = odpoved(fd);
    ::close(fd);
    // Compared whole, version and option table included. The byte at index 32 is the encryption
    // answer, 2, and the client's prelogin has 2 in the same place.
    const std::string ocekavano(
        "\x00\x00\x1a\x00\x06\x01\x00\x20\x00\x01\x02\x00\x21\x00\x01\x03\x00\x22\x00\x00"
        "\x04\x00\x22\x00\x01\xff\x10\x00\x07\xd0\x00\x00\x02\x00\x00",
        35);
    EXPECT_EQ(o, ocekavano);
}

TEST_F(odolnost, vadnaKomunikaceKonciJenToSpojeni) {
    const std::string login = login7("demo", "demo", "Data0001");
    std::string lzivyLogin = login;
    // Byte 40 is the low byte of that offset, after 36 fixed bytes and the host name's pair. It
    // turns 102 into 240, while the message has 188 bytes.
    lzivyLogin[40] = '\xf0';  // user name offset far beyond the message
    // The parameter announces 7fff, that is 32767 bytes of value, and six follow.
    std::string rpcPretece = allHeaders + std::string("\xff\xff\x0a\x00\x00\x00", 6) +
                             std::string("\x00\x00\xe7\x40\x1f\x05\x04\xd0\x00\x00\xff\x7f", 12) +
                             "kratke";
    std::string bezKonce;
    // Status 0 means more packets follow, so the message never ends. These are 300 packets of 4096
    // bytes, about 1.2 MB, and the server has to give up without having seen an end.
    for (int i = 0; i < 300; ++i) bezKonce += paket(0x01, std::string(4088, 'x'), 0);
    struct pripad {
        std::string_view nazev;
        std::string bajty;
        bool poPrihlaseni;
    };
    // Most rows break the framing or the login itself and are sent on a fresh connection. Those
    // marked true need a logged-in session, since otherwise the server could refuse them for the
    // missing login and the parser under test would not be reached.
    const pripad pripady[] = {
        {"náhodné bajty", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"délka paketu pod hlavičkou", paket(0x12, prelogin, 1, 4), false},
        {"paket delší než dohodnutá velikost", paket(0x12, std::string(9000, 'a'), 1, 0xffff),
         false},
        {"useknutý LOGIN7", paket(0x12, prelogin) + paket(0x10, login.substr(0, 40)), false},
        {"řetězec LOGIN7 mimo zprávu", paket(0x12, prelogin) + paket(0x10, lzivyLogin), false},
        {"TLS po PRELOGIN",
         paket(0x12, prelogin) + paket(0x12, "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"),
         false},
        {"přihlášení TDS 5.0", paket(0x02, std::string(512, '\0')), false},
        {"PRELOGIN bez konce tabulky", paket(0x12, std::string("\x00\x00\x1a\x00\x06", 5)), false},
        {"RPC s délkou přes konec", paket(0x03, rpcPretece), true},
        {"dávka s přerostlými hlavičkami", paket(0x01, "\xff\xff\xff\x0fzbytek"), true},
        {"zpráva bez konce", bezKonce, true},
        {"neznámý typ paketu", paket(0x07, "bulk"), true},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        const int fd = pripojTcp();
        if (p.poPrihlaseni) {
            posli(fd, paket(0x12, prelogin));
            odpoved(fd);
            posli(fd, paket(0x10, login));
            const std::string o = odpoved(fd);
            // The acknowledgement token shows that the login was accepted, so a close seen later
            // is due to the bad bytes.
            ASSERT_NE(o.find('\xad'), std::string::npos) << "LOGINACK";
        }
        posli(fd, p.bajty);
        EXPECT_TRUE(doKonce(fd).has_value()) << "the server kept the connection open";
        ::close(fd);
        // Checked after each row, so the trace names the input that harmed the server.
        skutecnyKlientFunguje();
    }
}

// Deterministic byte flips in a valid conversation: whatever they break, the server survives.
TEST_F(odolnost, prehazeneBajtyNeshodiServer) {
    // The three messages go out in one piece without waiting for answers, so a flipped byte can
    // hit any stage of the conversation.
    const std::string platne =
        paket(0x12, prelogin) + paket(0x10, login7("demo", "demo", "Data0001")) +
        paket(0x01, allHeaders + u16(std::string(sqlPredpona) + std::string(sqlRoky)));
    // A fixed seed repeats the same changes in every run, so a failure reported as "pokus 17" can
    // be reproduced. The shift keeps the upper 31 bits, as the low bits of such a generator repeat
    // with short periods.
    std::uint64_t s = 12345;
    auto nahoda = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    };
    for (int i = 0; i < 200; ++i) {
        std::string b = platne;
        const int zmen = 1 + static_cast<int>(nahoda() % 4);
        // The right side of an assignment is evaluated first, so the value is drawn before the
        // position and the sequence is the same with each compiler. A position may come up twice
        // or get its old value back.
        for (int k = 0; k < zmen; ++k) b[nahoda() % b.size()] = static_cast<char>(nahoda() & 0xff);
        const int fd = pripojTcp();
        posli(fd, b);
        ::shutdown(fd, SHUT_WR);
        // The sending side was shut down above, so even a conversation that is still valid reaches
        // its end and the server closes. Without that, an undamaged attempt would wait for the
        // next request and fail here on the time limit.
        EXPECT_TRUE(doKonce(fd).has_value()) << "pokus " << i;
        ::close(fd);
    }
    skutecnyKlientFunguje();
}

TEST_F(odolnost, prerusenyKlientUprostredOdpovedi) {
    // A client that asks for every item and leaves without reading: the server must not hang.
    for (int i = 0; i < 5; ++i) {
        const int fd = pripojTcp();
        posli(fd, paket(0x12, prelogin));
        odpoved(fd);
        posli(fd, paket(0x10, login7("demo", "demo", "Data0001")));
        odpoved(fd);
        // The answer to this batch is left unread, so the close comes while the server may still
        // be writing rows.
        posli(fd,
              paket(0x01, allHeaders +
                              u16(std::string(sqlPredpona) +
                                  "DECLARE @od varchar(8) = '20220101'; DECLARE @do varchar(8) = "
                                  "'20260101'; " +
                                  std::string(sqlPolozky))));
        ::close(fd);
    }
    skutecnyKlientFunguje();
    server_->stop();  // returns: no connection thread is stuck
}

// PRELOGIN with the client's ENCRYPTION byte set (OFF 0, ON 1, NOT_SUP 2, REQ 3).
std::string preloginSeSifrovanim(std::uint8_t sifrovani) {
    std::string p = prelogin;
    // Index 32 follows five table entries of five bytes, the end mark and six bytes of version.
    p[32] = static_cast<char>(sifrovani);
    return p;
}

// The server's answers follow MS-TDS's negotiation table for each of its settings.
TEST_F(odolnost, preloginOdpovidaTabulceVyjednavani) {
    using variosim::druhSifrovani;
    struct pripad {
        druhSifrovani server;
        std::uint8_t klient, odpoved;
    };
    // With zadne the answer is 2 whatever the client says, with vynucene it is 3, and prihlaseni
    // returns the client's own value except that 3 is answered with 1.
    const pripad pripady[] = {
        {druhSifrovani::zadne, 0x00, 0x02},      {druhSifrovani::zadne, 0x01, 0x02},
        {druhSifrovani::zadne, 0x02, 0x02},      {druhSifrovani::prihlaseni, 0x00, 0x00},
        {druhSifrovani::prihlaseni, 0x01, 0x01}, {druhSifrovani::prihlaseni, 0x02, 0x02},
        {druhSifrovani::prihlaseni, 0x03, 0x01}, {druhSifrovani::vynucene, 0x00, 0x03},
        {druhSifrovani::vynucene, 0x01, 0x03},   {druhSifrovani::vynucene, 0x02, 0x03},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(fmt::format("server {}, klient {}", static_cast<int>(p.server), p.klient));
        variosim::nastaveni n;
        n.Data = test::data();
        n.Sifrovani = p.server;
        spust(n);
        const int fd = pripojTcp();
        posli(fd, paket(0x12, preloginSeSifrovanim(p.klient)));
        const std::string o = odpoved(fd);
        ::close(fd);
        // Fatal, because the next line reads index 32.
        ASSERT_EQ(o.size(), 35u);
        EXPECT_EQ(static_cast<std::uint8_t>(o[32]), p.odpoved);
    }
}

// A client that declares it cannot encrypt and logs in in clear to a server that forces
// encryption gets SQL Server's error, and the server closes; the evidence log names the user,
// never the password.
TEST_F(odolnost, vynuceneSifrovaniOdmitneKlientaBezNej) {
    variosim::nastaveni n;
    n.Data = test::data();
    n.Sifrovani = variosim::druhSifrovani::vynucene;
    spust(n);
    const int fd = pripojTcp();
    posli(fd, paket(0x12, preloginSeSifrovanim(0x02)));
    ASSERT_EQ(static_cast<std::uint8_t>(odpoved(fd)[32]), 0x03);
    posli(fd, paket(0x10, login7("demo", "demo", "Data0001")));
    const std::string o = odpoved(fd);
    EXPECT_TRUE(doKonce(fd).has_value()) << "the server kept the connection open";
    ::close(fd);
    // The nine bytes are the token, two of length, four of error number, one of state and one of
    // class, so index 8 is the last one read below.
    ASSERT_GE(o.size(), 9u);
    EXPECT_EQ(static_cast<std::uint8_t>(o[0]), 0xaa) << "ERROR";
    std::uint32_t cislo = 0;
    // The number is sent low byte first: ab 45 00 00 is 45ab, or 17835.
    for (int i = 0; i < 4; ++i)
        cislo |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(o[3 + i])) << (8 * i);
    EXPECT_EQ(cislo, 17835u);
    EXPECT_EQ(static_cast<std::uint8_t>(o[8]), 20) << "class";
    EXPECT_NE(o.find(u16("Encryption is required to connect to this server")), std::string::npos);
    const auto l = log();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back()["chyba"], 17835);
    EXPECT_EQ(l.back()["uzivatel"], "demo");
    EXPECT_EQ(l.back()["prijato"], false);
}

// The prefix counts bytes, not characters: "20240101" in UTF-16 gets 16, sent as 10 00.
std::string sDelkou16(std::string_view b) {
    std::string v;
    le(v, static_cast<std::uint32_t>(b.size()), 2);
    return v + std::string(b);
}

const std::string kolace("\x05\x04\xd0\x00\x00", 5);

// One RPC parameter: name, status 0, TYPE_INFO and value.
std::string parametr(std::string_view jmeno, std::string_view typ) {
    // The name's length is one byte and counts characters, so "@od" gets 3. An empty name leaves
    // the parameter to be matched by position.
    std::string p(1, static_cast<char>(jmeno.size()));
    return p + u16(jmeno) + '\0' + std::string(typ);
}
std::string nvarchar(std::string_view ascii) {
    return std::string("\xe7\x40\x1f", 3) + kolace + sDelkou16(u16(ascii));
}
// The declared maximum is 8 bytes, just enough for a date such as 20240101; nvarchar above
// declares 8000. Neither function checks its value against the maximum.
std::string varchar(std::string_view ascii) {
    return std::string("\xa7\x08\x00", 3) + kolace + sDelkou16(ascii);
}
std::string datum(int rok, int mesic, int den) {
    // date: days since 0001-01-01 in three bytes
    const auto dny = [](int r, int m, int d) {
        // Counting years from March puts the leap day at the end of the year, so month lengths
        // follow one formula. January and February belong to the year before: 2024-01-01 has r
        // 2023, era 5, yoe 23 and doy 306, which makes 738885 days, sent as 45 46 0b.
        r -= m <= 2;
        const int era = r / 400, yoe = r - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 306;  // days since 0000-03-01
    };
    std::string v("\x28\x03", 2);
    le(v, static_cast<std::uint32_t>(dny(rok, mesic, den) - dny(1, 1, 1)), 3);
    return v;
}

// sp_executesql as drivers other than FreeTDS send it: the statement with the program's own
// @od and @do, their declaration list, and the values named as declared, in any order and type
// (an independent TDS library sent them so). SQL Server binds them by name.
TEST_F(odolnost, spExecutesqlVazePodleJmenZDeklarace) {
    // spoctiObdobi takes the last day of the period, while @do is the first day after it, so
    // 2024-12-31 here matches 20250101 in the rows below.
    const auto o = variosim::spoctiObdobi(test::data(), "Data0001", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(o);
    const std::string text = std::string(sqlPredpona) + std::string(sqlFaktury);
    struct pripad {
        std::string_view nazev;
        std::string deklarace;
        std::vector<std::string> hodnoty;
        std::optional<std::size_t> radku;  // nullopt: error 137
    };
    // Where the values come in the opposite order, binding by position would swap the two ends of
    // the period and the row count would not match.
    const pripad pripady[] = {
        {"pojmenované v opačném pořadí",
         "@od varchar(8), @do varchar(8)",
         {parametr("@do", varchar("20250101")), parametr("@od", varchar("20240101"))},
         o->Cisla.size()},
        {"podle pořadí",
         "@od varchar(8),@do varchar(8)",
         {parametr("", varchar("20240101")), parametr("", varchar("20250101"))},
         o->Cisla.size()},
        {"nvarchar",
         "@od nvarchar(8), @do nvarchar(8)",
         {parametr("@od", nvarchar("20240101")), parametr("@do", nvarchar("20250101"))},
         o->Cisla.size()},
        {"typ date",
         "@do date, @od date",
         {parametr("@do", datum(2025, 1, 1)), parametr("@od", datum(2024, 1, 1))},
         o->Cisla.size()},
        {"chybí @do", "@od varchar(8)", {parametr("@od", varchar("20240101"))}, std::nullopt},
    };
    const int fd = pripojTcp();
    posli(fd, paket(0x12, prelogin));
    odpoved(fd);
    posli(fd, paket(0x10, login7("demo", "demo", "Data0001")));
    ASSERT_NE(odpoved(fd).find('\xad'), std::string::npos) << "LOGINACK";
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        // The first two parameters are unnamed: the statement and its declaration list. The values
        // follow them.
        std::string rpc = allHeaders + std::string("\xff\xff\x0a\x00\x00\x00", 6) +
                          parametr("", nvarchar(text)) + parametr("", nvarchar(p.deklarace));
        for (const auto& h : p.hodnoty) rpc += h;
        std::string pakety;
        // Each packet carries up to 4088 bytes, 4096 with its header, and just the last has the
        // end bit. For 10000 bytes the pieces start at 0, 4088 and 8176; an exact multiple does
        // not produce an empty packet at the end.
        for (std::size_t i = 0; i < rpc.size(); i += 4088)
            pakety += paket(0x03, rpc.substr(i, 4088), i + 4088 >= rpc.size() ? 1 : 0);
        posli(fd, pakety);
        // The reply ends DONEINPROC (status, command, rows), RETURNSTATUS, DONEPROC.
        const std::string v = odpoved(fd);
        // 31 is 13 for DONEINPROC, 5 for RETURNSTATUS and 13 for DONEPROC. Counting from the end
        // avoids parsing the columns and rows in front of them.
        ASSERT_GE(v.size(), 31u);
        const std::string_view konec = std::string_view(v).substr(v.size() - 31);
        ASSERT_EQ(static_cast<std::uint8_t>(konec[0]), 0xff);
        const auto stav = static_cast<std::uint8_t>(konec[1]);
        std::uint64_t radku = 0;
        // The row count takes the eight bytes from index 5, after the token, two bytes of status
        // and two of command, low byte first.
        for (int i = 0; i < 8; ++i)
            radku |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(konec[5 + i])) << (8 * i);
        if (!p.radku) {
            EXPECT_TRUE(stav & 0x02) << "DONE_ERROR";
            EXPECT_NE(v.find(u16("Must declare the scalar variable \"@do\".")), std::string::npos);
            continue;
        }
        EXPECT_FALSE(stav & 0x02) << "DONE_ERROR";
        EXPECT_EQ(radku, *p.radku);
    }
    ::close(fd);
}

}  // namespace
