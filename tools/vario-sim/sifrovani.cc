// SPDX-License-Identifier: GPL-3.0-or-later
// TLS on a connection, as SQL Server does it for TDS 7.x: the handshake records travel as the
// payload of PRELOGIN packets in both directions; once it is done the records go on the TCP
// stream as they are, each carrying whole TDS packets, header included. GnuTLS runs over our
// own transport functions for that. TLS 1.2, as SQL Server speaks it before TDS 8; no session
// tickets, since a ticket sent after the handshake would reach a client that already reads the
// stream.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "sim_impl.hh"

using namespace zaklad;

namespace variosim::detail {

namespace {

// A TLS record is at most 2^14 bytes of plaintext plus what encryption adds (RFC 5246 6.2.3).
constexpr std::size_t nejvetsiZaznam = (1 << 14) + 2048;

struct certifikat {
    gnutls_certificate_credentials_t Povereni = nullptr;
    std::string Chyba;
};

certifikat vytvorCertifikat() {
    certifikat c;
    gnutls_x509_privkey_t klic = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    int r = gnutls_global_init();
    const auto kontrola = [&](int vysledek, const char* co) {
        if (vysledek < 0 && c.Chyba.empty())
            c.Chyba = fmt::format("{}: {}", co, gnutls_strerror(vysledek));
        return vysledek >= 0;
    };
    if (kontrola(r, "gnutls_global_init") && kontrola(gnutls_x509_privkey_init(&klic), "klíč") &&
        kontrola(gnutls_x509_privkey_generate(klic, GNUTLS_PK_RSA, 2048, 0), "klíč RSA") &&
        kontrola(gnutls_x509_crt_init(&crt), "certifikát")) {
        unsigned char serie[16];
        gnutls_rnd(GNUTLS_RND_NONCE, serie, sizeof serie);
        serie[0] &= 0x7f;
        const std::time_t ted = std::time(nullptr);
        // SQL Server's own certificate, made at its start when none is installed, has this name.
        static constexpr std::string_view jmeno = "SSL_Self_Signed_Fallback";
        const bool dobre =
            kontrola(gnutls_x509_crt_set_version(crt, 3), "verze") &&
            kontrola(gnutls_x509_crt_set_serial(crt, serie, sizeof serie), "sériové číslo") &&
            kontrola(gnutls_x509_crt_set_activation_time(crt, ted - 3600), "platnost") &&
            kontrola(gnutls_x509_crt_set_expiration_time(crt, ted + 365 * 24 * 3600), "platnost") &&
            kontrola(
                gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, jmeno.data(),
                                              static_cast<unsigned>(jmeno.size())),
                "jméno") &&
            kontrola(gnutls_x509_crt_set_key(crt, klic), "klíč certifikátu") &&
            kontrola(gnutls_x509_crt_set_key_usage(
                         crt, GNUTLS_KEY_DIGITAL_SIGNATURE | GNUTLS_KEY_KEY_ENCIPHERMENT),
                     "použití klíče") &&
            kontrola(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0),
                     "účel klíče") &&
            kontrola(gnutls_x509_crt_sign2(crt, crt, klic, GNUTLS_DIG_SHA256, 0), "podpis") &&
            kontrola(gnutls_certificate_allocate_credentials(&c.Povereni), "pověření") &&
            kontrola(gnutls_certificate_set_x509_key(c.Povereni, &crt, 1, klic), "pověření");
        if (!dobre && c.Povereni) {
            gnutls_certificate_free_credentials(c.Povereni);
            c.Povereni = nullptr;
        }
    }
    if (crt) gnutls_x509_crt_deinit(crt);
    if (klic) gnutls_x509_privkey_deinit(klic);
    // The credentials live as long as the process: every connection shares them.
    return c;
}

const certifikat& certifikatProcesu() {
    static const certifikat c = vytvorCertifikat();
    return c;
}

}  // namespace

struct tlsStav {
    soket& S;
    gnutls_session_t Relace = nullptr;
    bool Handshake = true;
    bool JenPrvniPaket = false;
    // Bytes for GnuTLS to read: during the handshake the payloads of PRELOGIN packets, after it
    // one record at a time, so that nothing is read from the socket past the record that
    // carries the LOGIN7 when the connection goes on in clear.
    std::string Vstup;
    std::size_t Pozice = 0;
    // The handshake bytes GnuTLS wrote, sent as PRELOGIN packets before it next reads.
    std::string Vystup;
    std::string Chyba;  // why a transport call failed; C callbacks must not throw

    explicit tlsStav(soket& s) : S(s) {}
    ~tlsStav() {
        if (Relace) gnutls_deinit(Relace);
    }

    void odesliHandshake() {
        std::string_view zbyva = Vystup;
        const std::size_t nejvic = S.velikostPaketu - 8;
        do {
            const std::size_t kus = std::min(zbyva.size(), nejvic);
            const bool posledni = kus == zbyva.size();
            std::string p(8, '\0');
            p[0] = static_cast<char>(paketPrelogin);
            p[1] = posledni ? 0x01 : 0x00;
            p[2] = static_cast<char>((kus + 8) >> 8);
            p[3] = static_cast<char>((kus + 8) & 0xff);
            p[4] = static_cast<char>(S.spid() >> 8);
            p[5] = static_cast<char>(S.spid() & 0xff);
            p[6] = static_cast<char>(S.cisloPaketu++);
            p.append(zbyva.substr(0, kus));
            S.posliSurove(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
            zbyva.remove_prefix(kus);
        } while (!zbyva.empty());
        Vystup.clear();
    }

    void dalsiVstup() {
        Vstup.clear();
        Pozice = 0;
        if (Handshake) {
            if (!Vystup.empty()) odesliHandshake();
            std::uint8_t h[8];
            S.ctiSurove(h, sizeof h);
            const std::size_t delka = static_cast<std::size_t>(h[2]) << 8 | h[3];
            if (h[0] != paketPrelogin) throw konecSpojeni("handshake TLS mimo PRELOGIN");
            if (delka < 8 || delka > S.velikostPaketu + 512)
                throw konecSpojeni("chybná délka paketu");
            Vstup.resize(delka - 8);
            S.ctiSurove(reinterpret_cast<std::uint8_t*>(Vstup.data()), Vstup.size());
            return;
        }
        Vstup.resize(5);
        S.ctiSurove(reinterpret_cast<std::uint8_t*>(Vstup.data()), 5);
        const std::size_t delka =
            static_cast<std::uint8_t>(Vstup[3]) << 8 | static_cast<std::uint8_t>(Vstup[4]);
        if (delka > nejvetsiZaznam) throw konecSpojeni("příliš dlouhý záznam TLS");
        Vstup.resize(5 + delka);
        S.ctiSurove(reinterpret_cast<std::uint8_t*>(Vstup.data() + 5), delka);
    }

    static ssize_t tahni(gnutls_transport_ptr_t ukazatel, void* kam, std::size_t kolik) {
        auto* t = static_cast<tlsStav*>(ukazatel);
        try {
            while (t->Pozice == t->Vstup.size()) t->dalsiVstup();
        } catch (const konecSpojeni& e) {
            t->Chyba = e.what();
            gnutls_transport_set_errno(t->Relace, EIO);
            return -1;
        }
        const std::size_t n = std::min(kolik, t->Vstup.size() - t->Pozice);
        std::memcpy(kam, t->Vstup.data() + t->Pozice, n);
        t->Pozice += n;
        return static_cast<ssize_t>(n);
    }

    static ssize_t tlac(gnutls_transport_ptr_t ukazatel, const void* data, std::size_t kolik) {
        auto* t = static_cast<tlsStav*>(ukazatel);
        if (t->Handshake) {
            t->Vystup.append(static_cast<const char*>(data), kolik);
            return static_cast<ssize_t>(kolik);
        }
        try {
            t->S.posliSurove(static_cast<const std::uint8_t*>(data), kolik);
        } catch (const konecSpojeni& e) {
            t->Chyba = e.what();
            gnutls_transport_set_errno(t->Relace, EIO);
            return -1;
        }
        return static_cast<ssize_t>(kolik);
    }

    // Reads block in tahni; GnuTLS need not wait itself.
    static int pripraveno(gnutls_transport_ptr_t, unsigned int) { return 1; }

    [[noreturn]] void selze(std::string_view co, int r) {
        throw konecSpojeni(Chyba.empty() ? fmt::format("TLS: {}: {}", co, gnutls_strerror(r))
                                         : Chyba);
    }
};

std::expected<void, selhani> pripravCertifikat() {
    const certifikat& c = certifikatProcesu();
    if (!c.Povereni) return std::unexpected(selhani{"certifikát TLS nelze vytvořit: " + c.Chyba});
    return {};
}

soket::soket(int fd, std::uint16_t spid) : fd_(fd), spid_(spid) {}
soket::~soket() = default;

void soket::zacniTls(std::string prvni, bool jenPrvniPaket) {
    const certifikat& c = certifikatProcesu();
    if (!c.Povereni) throw konecSpojeni("bez certifikátu TLS");
    auto t = std::make_unique<tlsStav>(*this);
    t->JenPrvniPaket = jenPrvniPaket;
    t->Vstup = std::move(prvni);
    if (gnutls_init(&t->Relace, GNUTLS_SERVER | GNUTLS_NO_TICKETS) < 0)
        throw konecSpojeni("TLS nelze začít");
    int r = gnutls_priority_set_direct(t->Relace, "NORMAL:-VERS-ALL:+VERS-TLS1.2", nullptr);
    if (r >= 0) r = gnutls_credentials_set(t->Relace, GNUTLS_CRD_CERTIFICATE, c.Povereni);
    if (r < 0) t->selze("nastavení", r);
    gnutls_certificate_server_set_request(t->Relace, GNUTLS_CERT_IGNORE);
    gnutls_transport_set_ptr(t->Relace, t.get());
    gnutls_transport_set_pull_function(t->Relace, &tlsStav::tahni);
    gnutls_transport_set_push_function(t->Relace, &tlsStav::tlac);
    gnutls_transport_set_pull_timeout_function(t->Relace, &tlsStav::pripraveno);
    do {
        r = gnutls_handshake(t->Relace);
    } while (r < 0 && !gnutls_error_is_fatal(r) && t->Chyba.empty());
    if (r < 0) t->selze("handshake", r);
    // The server's last flight; what the client may have sent after its Finished in the same
    // packet is padding, which the client's own driver drops as well.
    if (!t->Vystup.empty()) t->odesliHandshake();
    t->Handshake = false;
    t->Vstup.clear();
    t->Pozice = 0;
    tls_ = std::move(t);
}

bool soket::tlsCekaData() const {
    return tls_ &&
           (gnutls_record_check_pending(tls_->Relace) > 0 || tls_->Pozice < tls_->Vstup.size());
}

void soket::ukonciTls() {
    if (!tls_ || !tls_->JenPrvniPaket) return;
    // Anything still buffered would be a second encrypted packet the client must not send.
    if (tlsCekaData()) throw konecSpojeni("po LOGIN7 další šifrovaná data");
    tls_.reset();
}

void soket::ctiPresne(std::uint8_t* kam, std::size_t kolik) {
    if (!tls_) return ctiSurove(kam, kolik);
    while (kolik > 0) {
        const ssize_t n = gnutls_record_recv(tls_->Relace, kam, kolik);
        if (n == 0) throw konecSpojeni("klient zavřel spojení");
        if (n < 0) {
            if (n == GNUTLS_E_INTERRUPTED) continue;
            tls_->selze("čtení", static_cast<int>(n));
        }
        kam += n;
        kolik -= static_cast<std::size_t>(n);
    }
}

void soket::posli(const std::uint8_t* data, std::size_t delka) {
    if (!tls_) return posliSurove(data, delka);
    while (delka > 0) {
        const ssize_t n = gnutls_record_send(tls_->Relace, data, delka);
        if (n < 0) {
            if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN) continue;
            tls_->selze("zápis", static_cast<int>(n));
        }
        data += n;
        delka -= static_cast<std::size_t>(n);
    }
}

}  // namespace variosim::detail
