// SPDX-License-Identifier: GPL-3.0-or-later
// What the window does: loading the companies, the overview of one company, the dialogs, the
// transfer and its outcome.
//
// While any of that runs in the background the pointer over the window is the busy one; the
// window stays usable all the same. A transfer shows its progress on the bar in the button row
// and, on Windows, on the taskbar button.
//
// Database work and the transfer run on background tasks. A task gets copies of what it needs
// and never touches a widget; it posts its log lines and then its outcome to the window's
// thread, so every line of a run is in the log box before the outcome is handled. `bezi` is
// read and written on the window's thread only and lets one loading or transfer run at a time.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

// After the headers that declare wxWindow, which it uses without declaring.
#include <wx/appprogress.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "hlasky.hh"
#include "okno_impl.hh"
#include "platforma.hh"
#include "priciny.hh"
#include "utf8.hh"

namespace gui {

using namespace zaklad;
using namespace sql;
using namespace prevod;

// Connects the window's widgets with the database and the transfer. A user's action checks its
// input, reads the widgets into plain values and starts a task through `posta::uloha`; the task
// hands its result back through `posta::posli`, which queues it with `CallAfter` for `poNacteni`,
// `poPrehledu` or `poPrevodu`. Loading companies can go on to the overview of the selected one.
// The mutex in `posta` guards the target window: once `odpoj` has cleared it, posted work is
// dropped.
void posta::posli(std::function<void()> prace) {
    std::lock_guard zamek(m_);
    if (cil_) cil_->CallAfter(std::move(prace));
}

void posta::uloha(std::function<void(const selhani&)> selhala, std::function<void()> prace) {
    // An exception must not end the process through std::terminate: it ends the task the way a
    // failure it reports would.
    const auto nahlas = [](const std::function<void(const selhani&)>& s) {
        try {
            s(selhani{textVyjimky(std::current_exception())});
        } catch (...) {
            // Not even the message could be made; the task ends without an outcome.
        }
    };
    ++bezici_;
    try {
        std::thread([ja = shared_from_this(), selhala, prace = std::move(prace), nahlas] {
            try {
                prace();
            } catch (...) {
                nahlas(selhala);
            }
            --ja->bezici_;
        }).detach();
    } catch (...) {
        --bezici_;
        nahlas(selhala);
    }
}

// Waits for a `posli` in progress, so after the return no task can reach the window through it.
// Running tasks are not stopped.
void posta::odpoj() {
    std::lock_guard zamek(m_);
    cil_ = nullptr;
}

bool posta::odpojena() const {
    std::lock_guard zamek(m_);
    return cil_ == nullptr;
}

namespace {

okamzik denZ(const wxDatePickerCtrl* d) {
    const wxDateTime t = d->GetValue();
    // `wxDateTime` counts months from zero, January being 0, while `pulnoc` is called with 1 for
    // January.
    return pulnoc(t.GetYear(), static_cast<int>(t.GetMonth()) + 1, t.GetDay());
}

}  // namespace

std::function<void(fazePrevodu faze)> poruchaPriPrubehu;

namespace {

std::atomic<bool> zadrzet{false};
std::atomic<int> bezicichPrevodu{0};
std::atomic<int> zadrzenychPrevodu{0};

}  // namespace

behPrevodu::behPrevodu() {
    ++bezicichPrevodu;
}
behPrevodu::~behPrevodu() {
    --bezicichPrevodu;
}

void prevodPriPrubehu() {
    if (!zadrzet.load()) return;
    ++zadrzenychPrevodu;
    // Until the process ends, which it is doing.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void zadrzPrevod() {
    zadrzet = true;
    const auto konec = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (zadrzenychPrevodu.load() < bezicichPrevodu.load() &&
           std::chrono::steady_clock::now() < konec)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

okno::~okno() = default;

void okno::zacniCekat() {
    if (cekani_++ == 0) wxBeginBusyCursor(wxHOURGLASS_CURSOR);
}

void okno::skonciCekat() {
    if (cekani_ > 0 && --cekani_ == 0) wxEndBusyCursor();
}

// Reads widgets, so it belongs on the window's thread; tasks get the finished value. The password
// is not trimmed, as blanks may be part of it.
vario okno::v() const {
    return vario{std::string(orezBile(utf8(server->GetValue()))),
                 std::string(orezBile(utf8(uzivatel->GetValue()))), utf8(heslo->GetValue())};
}

// The way for a task to log: the text is built at once, but the box changes only when the window's
// thread runs the posted `pripis`.
void okno::pis(const std::string& radek) const {
    p->posli([this, text = radek + "\r\n"] { const_cast<okno*>(this)->pripis(text); });
}

void okno::pripis(const std::string& text) {
    long od = 0;
    long po = 0;
    // Appending moves the insertion point and drops the selection. Restoring it lets the user mark
    // and copy text while lines keep coming; with nothing selected the box simply follows its end.
    log->GetSelection(&od, &po);
    log->AppendText(wx(text));
    if (od != po) log->SetSelection(od, po);
}

void okno::zamkni(bool zapnout) {
    bezi = zapnout;
    // A date that is no date keeps the start waiting, whatever else ends.
    vytvorit->Enable(!zapnout && chybaOd.empty() && chybaDo.empty());
    nacist->Enable(!zapnout);
}

void okno::datumNapsano(wxDatePickerCtrl* pole, const std::string& zprava, bool datum) {
    const std::string predpona = pole == od ? "Od: " : "Do: ";
    (pole == od ? chybaOd : chybaDo) = datum ? "" : zprava;
    upozorneniData = datum && !zprava.empty() ? predpona + zprava : "";
    const std::string zobrazit = !chybaOd.empty()   ? "Od: " + chybaOd
                                 : !chybaDo.empty() ? "Do: " + chybaDo
                                                    : upozorneniData;
    chybaData->SetLabel(wx(zobrazit));
    chybaData->SetToolTip(wx(zobrazit));
    vytvorit->Enable(!bezi && chybaOd.empty() && chybaDo.empty());
    chybaData->GetParent()->Layout();
}

std::string okno::db() const {
    const int i = firma->GetSelection();
    // The position in the list is used as an index into `firmy`, so both must keep the same order.
    // No selection is -1 and gives the empty text.
    if (i < 0 || static_cast<std::size_t>(i) >= firmy.size()) return {};
    return firmy[static_cast<std::size_t>(i)].Databaze;
}

std::string okno::stavText() const {
    return utf8(stav->GetStatusText(1));
}

void okno::nastavStav(const std::string& text) {
    stav->SetStatusText(wx(text), 1);
}

int okno::sirkaStavu() const {
    wxRect pole;
    if (!stav->GetFieldRect(1, pole)) return 0;
    // The field draws its text inside a small border of its own.
    return pole.width - mw->FromDIP(8);
}

void okno::nastavNapovedu(const std::string& text) {
    napoveda = text;
    // No real width is negative, so the next call wraps the new text even if the label's size has
    // not changed.
    sirkaNapovedy_ = -1;
    zalomNapovedu();
}

void okno::zalomNapovedu() {
    const int sirka = napovedaPdf->GetSize().x;
    if (sirka == sirkaNapovedy_) return;
    sirkaNapovedy_ = sirka;
    napovedaPdf->SetLabel(wx(napoveda));
    if (sirka > 0) napovedaPdf->Wrap(sirka);
    const std::string zalomena = utf8(napovedaPdf->GetLabel());
    const std::string vejde = zkratNaRadky(zalomena, radkuNapovedy);
    if (vejde != zalomena) {
        napovedaPdf->SetLabel(wx(vejde));
        napovedaPdf->SetToolTip(wx(napoveda));
    } else {
        napovedaPdf->UnsetToolTip();
    }
    mw->Layout();
    if (wxWindow* panel = napovedaPdf->GetParent()->GetParent()) panel->Layout();
}

void okno::nactiFirmy() {
    if (bezi) return;
    const vario spojeni = v();
    if (spojeni.Server.empty()) {
        d->zprava(mw, "SQL server", "Zadejte SQL server Varia.", ikona::varovani);
        return;
    }
    zamkni(true);
    zacniCekat();
    nastavStav("Připojuji se k " + spojeni.Server + "…");
    const auto selhala = [this, ja = p, windows = spojeni.Uzivatel.empty()](const selhani& s) {
        ja->posli([this, s, windows] { poNacteni(std::unexpected(s), windows); });
    };
    p->uloha(selhala, [this, ja = p, spojeni] {
        auto vysledek = spojeni.firmy();
        ja->posli([this, vysledek = std::move(vysledek), windows = spojeni.Uzivatel.empty()] {
            poNacteni(vysledek, windows);
        });
    });
}

void okno::poNacteni(const std::expected<std::vector<sql::firma>, selhani>& vysledek,
                     bool uctemWindows) {
    zamkni(false);
    skonciCekat();
    if (!vysledek) {
        pricinaSql p = rozpoznejChybuSql(vysledek.error().zprava, uctemWindows);
        p.text = viditelne(p.text);
        nastavStav("Připojení se nepovedlo");
        pripis("CHYBA: k SQL serveru se nelze připojit: " + p.text + "\r\n");
        chybyNacteni_ = true;
        // The help is about reaching the server; after a refused login it would mislead.
        std::string text = "K SQL serveru se nelze připojit:\n" + p.text;
        if (radaPripojeniPlati(p.druh)) text += fmt::format("\n\n{} (SERVER,1433).", radaPripojeni);
        d->zprava(mw, "Připojení k SQL", text, ikona::chyba);
        return;
    }
    // What went wrong before is put right now; the old error would only mislead.
    if (chybyNacteni_) {
        log->ChangeValue(wx(bezChybNacteni(utf8(log->GetValue()))));
        log->SetInsertionPointEnd();
        log->ShowPosition(log->GetLastPosition());
        chybyNacteni_ = false;
    }
    const int predtim = firma->GetSelection();
    const std::string predtimText = predtim >= 0 ? utf8(firma->GetString(predtim)) : "";
    firmy = *vysledek;
    const seznamFirem s = polozkyFirem(firmy);
    wxArrayString texty;
    for (const auto& t : s.Texty) texty.Add(wx(t));
    firma->Set(texty);
    nastavStav(fmt::format("Firem: {}", firmy.size()));
    const int novy = vyberPoNacteni(s, predtimText);
    firma->SetSelection(novy >= 0 ? novy : wxNOT_FOUND);
    // The toolkit reports only the user's own choices; a change made here is passed on by hand.
    if (novy != predtim) vybranaFirma();
}

void okno::vybranaFirma() {
    const std::string databaze = db();
    if (databaze.empty()) return;
    const vario spojeni = v();
    roky->SetValue(wx("Načítám…"));
    zacniCekat();
    const auto selhala = [this, ja = p, databaze,
                          windows = spojeni.Uzivatel.empty()](const selhani& s) {
        ja->posli([this, databaze, s, windows] {
            poPrehledu(databaze, std::unexpected(selhaniDotazu{s, std::nullopt}), std::nullopt,
                       windows);
        });
    };
    p->uloha(selhala, [this, ja = p, spojeni, databaze] {
        auto roky = rokyFirmy(spojeni, databaze);
        std::optional<tabulka> knihy;
        if (roky)
            if (auto k = formulareKnih(spojeni, databaze, pulnoc(1901, 1, 1), tedMistne().mistni))
                knihy = std::move(*k);
        ja->posli(
            [this, databaze, roky = std::move(roky), knihy = std::move(knihy),
             windows = spojeni.Uzivatel.empty()] { poPrehledu(databaze, roky, knihy, windows); });
    });
}

void okno::poPrehledu(const std::string& databaze,
                      const std::expected<tabulka, selhaniDotazu>& vysledek,
                      const std::optional<tabulka>& knihy, bool uctemWindows) {
    skonciCekat();
    // The answer for a company the user has left since would show under the wrong name.
    if (databaze != db()) return;
    if (!vysledek) {
        roky->SetValue(wx(viditelne(
            prehledNelzeCist(databaze, rozpoznejChybuSql(vysledek.error().zprava, uctemWindows)))));
        return;
    }
    roky->SetValue(wx(prehledRoku(*vysledek)));
    if (const auto napoveda = napovedaKnih(knihy ? &*knihy : nullptr)) {
        nastavNapovedu(*napoveda);
    }
}

void okno::vyberPdf() {
    // A cancelled dialog leaves the field as it was; a choice replaces its whole content.
    if (const auto cesty = d->souboryPdf(mw)) pdf->SetValue(wx(spojCesty(*cesty)));
}

void okno::vyberSlozkuPdf() {
    if (const auto s = d->slozka(mw, "Složka s PDF faktur z Varia", "")) pdf->SetValue(wx(*s));
}

void okno::vyberVystup() {
    if (const auto s = d->slozka(mw, "Kam uložit balíky", utf8(vystup->GetValue())))
        vystup->SetValue(wx(*s));
}

void okno::upustene(const std::vector<std::string>& cesty) {
    pdf->SetValue(wx(spojCesty(cesty)));
}

void okno::spust() {
    // A date field that holds no date has disabled the button; nor does Enter start anything.
    if (bezi || !chybaOd.empty() || !chybaDo.empty()) return;
    const std::string databaze = db();
    if (databaze.empty()) {
        d->zprava(mw, "Firma", "Nejdřív načtěte a vyberte firmu.", ikona::varovani);
        return;
    }
    const obdobi vybrane{denZ(od), denZ(do_)};
    if (vybrane.obracene()) {
        d->zprava(mw, "Období", "Datum Do je dřív než Od.", ikona::varovani);
        return;
    }
    Nastaveni n{v(),
                databaze,
                vybrane.od,
                vybrane.do_,
                rozdelPdf(utf8(pdf->GetValue())),
                std::string(orezBile(utf8(vystup->GetValue()))),
                maxMB};

    zamkni(true);
    prevodBezi = true;
    zacniCekat();
    otevrit->Disable();
    log->Clear();
    chybyNacteni_ = false;
    nastavStav("Pracuji…");
    prubehNaListe_ = std::make_unique<wxAppProgressIndicator>(mw, dilkuPrubehu);
    // The same end as a failed transfer: the exception has taken the packages being written,
    // and the export folder has its incomplete name or is gone. Its line is the only one it brings.
    const auto selhala = [this, ja = p](const selhani& s) {
        ja->posli([this, ukazana = selhani{viditelne(s.zprava)}] {
            pripis("CHYBA: " + ukazana.zprava + "\r\n");
            poPrevodu(std::unexpected(ukazana));
        });
    };
    p->uloha(selhala, [this, ja = p, n = std::move(n), databaze, cas = cas] {
        const behPrevodu beh;
        std::vector<std::string> radky;
        const logovani log = [&](const std::string& radek) {
            radky.push_back(radek);
            pis(radek);
        };
        exportniSlozka slozka;
        // The status shows where the cut of a large PDF stands, a few times a second at most.
        std::chrono::steady_clock::time_point posledni{};
        auto vysledek = proved(
            log, n, slozka,
            [&](const std::string& soubor, fazePrevodu faze, std::int64_t hotovo,
                std::int64_t celkem) {
                if (poruchaPriPrubehu) poruchaPriPrubehu(faze);
                prevodPriPrubehu();
                const auto ted = std::chrono::steady_clock::now();
                if (hotovo != celkem && ted - posledni < std::chrono::milliseconds(200)) return;
                posledni = ted;
                ja->posli([this, soubor, faze, hotovo, celkem] {
                    prubehPrevodu(soubor, faze, hotovo, celkem);
                });
            },
            cas);
        // A window closed meanwhile has ended the run: the thread is held here as at a report,
        // and the export folder is the cleanup's, which gives it the incomplete name.
        prevodPriPrubehu();
        if (ja->odpojena()) return;
        auto hotovo = dokonciPrevod(std::move(vysledek), slozka, databaze, radky, log, cas);
        ja->posli([this, hotovo = std::move(hotovo)] { poPrevodu(hotovo); });
    });
}

void okno::prubehPrevodu(const std::string& soubor, fazePrevodu faze, std::int64_t hotovo,
                         std::int64_t celkem) {
    if (cekaNaServer(faze)) {
        // Nothing to count: the bar moves and the seconds run, so a slow server does not look
        // like a window that has stopped.
        cekaNa_ = faze;
        cekaCo_ = soubor;
        cekaOd_ = std::chrono::steady_clock::now();
        if (!hodinky_) {
            hodinky_ = std::make_unique<wxTimer>();
            hodinky_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ukazCekani(); });
        }
        if (!hodinky_->IsRunning()) hodinky_->Start(1000);
        ukazCekani();
        return;
    }
    prestanCekatNaServer();
    const merTextu mer = [this](std::string_view t) { return stav->GetTextExtent(wx(t)).x; };
    nastavStav(stavRozdeleni(soubor, faze, hotovo, celkem, sirkaStavu(), mer));
    ukazPrubeh(hotovo, celkem);
}

void okno::ukazCekani() {
    const auto sekund =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - cekaOd_)
            .count();
    nastavStav(stavCekani(cekaCo_, cekaNa_, sekund));
    prubeh->Pulse();
    if (!prubeh->IsShown()) prubeh->Show();
    if (prubehNaListe_) prubehNaListe_->Pulse();
}

void okno::prestanCekatNaServer() {
    if (hodinky_) hodinky_->Stop();
}

void okno::ukazPrubeh(std::int64_t hotovo, std::int64_t celkem) {
    const int dilky = dilkyPrubehu(hotovo, celkem);
    prubeh->SetValue(dilky);
    if (!prubeh->IsShown()) prubeh->Show();
    if (prubehNaListe_) prubehNaListe_->SetValue(dilky);
}

void okno::skryjPrubeh() {
    prestanCekatNaServer();
    prubeh->Hide();
    prubeh->SetValue(0);
    prubehNaListe_.reset();
}

void okno::poPrevodu(const std::expected<Vysledek, selhani>& vysledek) {
    zamkni(false);
    prevodBezi = false;
    skonciCekat();
    skryjPrubeh();
    // "Převod ještě běží…" would be a question about nothing; it must not wait under the result.
    d->zavriOtazku();
    if (!vysledek) {
        // Its line "CHYBA: …" is in the log already, the last of the run's.
        nastavStav("Chyba");
        d->zprava(mw, "Převod se nepovedl", vysledek.error().zprava, ikona::chyba);
        return;
    }
    slozka = vysledek->Slozka;
    otevrit->Enable();
    nastavStav(stavPoPrevodu(*vysledek));
    const textZpravy z = zpravaPoPrevodu(*vysledek);
    d->zprava(mw, z.titulek, z.text, z.i);
}

void okno::otevriSlozku() {
    if (!slozka.empty()) platforma::otevriSlozku(slozka);
}

void okno::zavri() {
    mw->Close();
}

void okno::priZavreni(wxCloseEvent& e) {
    if (prevodBezi && e.CanVeto() &&
        !d->otazka(mw, "Převod běží", "Převod ještě běží. Přerušit ho a zavřít okno?")) {
        e.Veto();
        return;
    }
    // No wait: whatever runs in the background is abandoned.
    p->odpoj();
    mw->Destroy();
}

}  // namespace gui
