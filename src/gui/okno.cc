// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its widgets and their places, and start-up up to the message loop.
//
// Every size is given in pixels at 96 DPI and goes through FromDIP, so the window scales with
// the monitor it is on. Fonts that a machine lacks ("Segoe UI", "Consolas" off Windows) give way
// to the platform's own sans and monospace fonts of the same size.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dnd.h>
#include <wx/fontenum.h>
#include <wx/frame.h>
#include <wx/gbsizer.h>
#include <wx/iconbndl.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#ifdef __WXMSW__
#include <commctrl.h>
#endif

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "okno.hh"
#include "okno_impl.hh"
#include "platforma.hh"
#include "utf8.hh"
#include "verze.hh"

namespace okno_detail {
namespace {

const wxColour sedaBarva(110, 107, 104);

wxFont pismo(const wxString& jmeno, int body, bool tucne, wxFontFamily nahrada) {
    wxFontInfo info(body);
    if (wxFontEnumerator::IsValidFacename(jmeno))
        info.FaceName(jmeno);
    else
        info.Family(nahrada);
    return wxFont(info.Bold(tucne));
}

// Files dropped on any part of the window, also on a field that would take text itself.
class cilUpusteni final : public wxFileDropTarget {
public:
    explicit cilUpusteni(okno& o) : o_(&o) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& jmena) override {
        std::vector<std::string> cesty;
        for (const auto& j : jmena) cesty.push_back(utf8(j));
        o_->upustene(cesty);
        return true;
    }

private:
    okno* o_;
};

void prijimejSoubory(wxWindow* w, okno& o) {
    w->SetDropTarget(new cilUpusteni(o));
    for (wxWindow* dite : w->GetChildren()) prijimejSoubory(dite, o);
}

wxStaticText* sedyPopisek(wxWindow* rodic, const std::string& text) {
    auto* p = new wxStaticText(rodic, wxID_ANY, wx(text));
    p->SetForegroundColour(sedaBarva);
    return p;
}

wxTextCtrl* viceradkove(wxWindow* rodic, const wxFont& f) {
    auto* t = new wxTextCtrl(rodic, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    t->SetFont(f);
    return t;
}

void nastavFormatData(wxDatePickerCtrl* d) {
#ifdef __WXMSW__
    DateTime_SetFormat(static_cast<HWND>(d->GetHWND()), L"d. M. yyyy");
#else
    // The generic picker writes the date in the locale's short form and takes no format.
    (void)d;
#endif
}

}  // namespace

std::expected<std::unique_ptr<okno>, selhani> vytvorOkno(const vstupOkna& vstup, dialogy& d) {
    auto o = std::make_unique<okno>();
    o->maxMB = vstup.maxMB;
    o->d = &d;

    auto* mw = new wxFrame();
    if (!mw->Create(nullptr, wxID_ANY, wx(fmt::format("Halvidor v{}", verze)))) {
        delete mw;
        return std::unexpected(selhani{"hlavní okno nelze vytvořit"});
    }
    o->mw = mw;
    o->p = std::make_shared<posta>(mw);
    if (wxFontEnumerator::IsValidFacename("MS Shell Dlg 2"))
        mw->SetFont(wxFont(wxFontInfo(8).FaceName("MS Shell Dlg 2")));

    const wxFont nadpis = pismo("Segoe UI", 13, true, wxFONTFAMILY_SWISS);
    const wxFont tlacitko = pismo("Segoe UI", 9, true, wxFONTFAMILY_SWISS);
    const wxFont pevne = pismo("Consolas", 9, false, wxFONTFAMILY_TELETYPE);
    const int mezera = mw->FromDIP(6);
    // Room between a group box's frame and its grid, so nothing sits on the frame's lines.
    const int vnitrek = mw->FromDIP(4);

    auto* panel = new wxPanel(mw);
    auto* obsah = new wxBoxSizer(wxVERTICAL);

    // 1. Header row: title block, spacer, logo.
    auto* hlavicka = new wxBoxSizer(wxHORIZONTAL);
    auto* titul = new wxBoxSizer(wxVERTICAL);
    auto* nazev =
        new wxStaticText(panel, wxID_ANY, wx("Převod historie faktur z IS VARIO do Lumora"));
    nazev->SetFont(nadpis);
    titul->Add(nazev);
    titul->AddSpacer(mw->FromDIP(2));
    titul->Add(sedyPopisek(panel,
                           "Faktury, odběratelé a položky pro Nastavení → Záloha a export → "
                           "Převzít faktury. Ve Variu jen čte – nic nezapisuje."));
    hlavicka->Add(titul);
    hlavicka->AddStretchSpacer();
    auto* logoBlok = new wxBoxSizer(wxVERTICAL);
    const wxSize velikostLoga = mw->FromDIP(wxSize(120, 60));
    o->logo = new wxStaticBitmap(panel, wxID_ANY, wxNullBitmap, wxDefaultPosition, velikostLoga);
    o->logo->SetMinSize(velikostLoga);
    o->logo->SetMaxSize(velikostLoga);
    o->logo->SetToolTip(wx(vydavatel));
    const zdroj png = logoPng();
    if (const auto platno = slozLogo(png.data, png.delka)) {
        const wxBitmap logo(*platno);  // 96 DPI, as drawn
        if (logo.IsOk())
            o->logo->SetBitmap(
                wxBitmap(vepisDo(logo.ConvertToImage(), velikostLoga.x, velikostLoga.y)));
    }
    logoBlok->Add(o->logo);
    hlavicka->Add(logoBlok);

    // 2. SQL server and company.
    auto* skupina1 = new wxStaticBoxSizer(wxVERTICAL, panel, wx("1. SQL server a firma"));
    wxWindow* s1 = skupina1->GetStaticBox();
    auto* m1 = new wxGridBagSizer(mezera, mezera);
    const int naStred = wxALIGN_CENTER_VERTICAL;
    m1->Add(new wxStaticText(s1, wxID_ANY, wx("SQL server:")), {0, 0}, {1, 1}, naStred);
    o->server = new wxTextCtrl(s1, wxID_ANY, wx(vstup.server));
    o->server->SetToolTip(
        wx("Najde se z Vario.ini. Jinak např. SERVER\\SQLVARIO nebo SERVER,1433"));
    m1->Add(o->server, {0, 1}, {1, 3}, wxEXPAND | naStred);
    o->nacist = new wxButton(s1, wxID_ANY, wx("Načíst firmy"));
    m1->Add(o->nacist, {0, 4}, {1, 1}, naStred);
    m1->Add(new wxStaticText(s1, wxID_ANY, wx("SQL účet:")), {1, 0}, {1, 1}, naStred);
    o->uzivatel = new wxTextCtrl(s1, wxID_ANY, wx(vstup.uzivatel));
    o->uzivatel->SetHint(wx("prázdné = účet Windows (doporučeno)"));
    m1->Add(o->uzivatel, {1, 1}, {1, 1}, wxEXPAND | naStred);
    m1->Add(new wxStaticText(s1, wxID_ANY, wx("Heslo:")), {1, 2}, {1, 1}, naStred);
    o->heslo = new wxTextCtrl(s1, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_PASSWORD);
    o->heslo->SetToolTip(wx("Jen pro SQL účet. Nikam se neukládá."));
    m1->Add(o->heslo, {1, 3}, {1, 1}, wxEXPAND | naStred);
    m1->Add(0, 0, {1, 4});
    m1->Add(new wxStaticText(s1, wxID_ANY, wx("Firma:")), {2, 0}, {1, 1}, naStred);
    o->firma = new wxChoice(s1, wxID_ANY);
    m1->Add(o->firma, {2, 1}, {1, 4}, wxEXPAND | naStred);
    m1->AddGrowableCol(1);
    m1->AddGrowableCol(3);
    skupina1->Add(m1, 1, wxEXPAND | wxALL, vnitrek);

    // 3. Period.
    auto* skupina2 =
        new wxStaticBoxSizer(wxVERTICAL, panel, wx("2. Období (podle data vystavení)"));
    wxWindow* s2 = skupina2->GetStaticBox();
    auto* m2 = new wxGridBagSizer(mezera, mezera);
    m2->Add(new wxStaticText(s2, wxID_ANY, wx("Od:")), {0, 0}, {1, 1}, naStred);
    o->od = new wxDatePickerCtrl(s2, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                 wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    nastavFormatData(o->od);
    m2->Add(o->od, {0, 1}, {1, 1}, naStred);
    m2->Add(new wxStaticText(s2, wxID_ANY, wx("Do:")), {0, 2}, {1, 1}, naStred);
    o->do_ = new wxDatePickerCtrl(s2, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                  wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    nastavFormatData(o->do_);
    m2->Add(o->do_, {0, 3}, {1, 1}, naStred);
    m2->Add(0, 0, {0, 4});
    o->roky = viceradkove(s2, pevne);
    o->roky->SetValue(wx("Vydané faktury podle let se ukážou po výběru firmy."));
    o->roky->SetMinSize(wxSize(-1, mw->FromDIP(84)));
    o->roky->SetMaxSize(wxSize(-1, mw->FromDIP(110)));
    m2->Add(o->roky, {1, 0}, {1, 5}, wxEXPAND);
    m2->AddGrowableCol(4);
    skupina2->Add(m2, 1, wxEXPAND | wxALL, vnitrek);

    // 4. Summary PDFs.
    auto* skupina3 = new wxStaticBoxSizer(
        wxVERTICAL, panel, wx("3. Originály PDF z Varia (volitelné – prázdné pole = jen data)"));
    wxWindow* s3 = skupina3->GetStaticBox();
    auto* m3 = new wxGridBagSizer(mezera, mezera);
    o->pdf = new wxTextCtrl(s3, wxID_ANY, wx(spojCesty(vstup.pdf)));
    o->pdf->SetHint(
        wx("souhrnné PDF faktur z Varia nebo složka s PDF (lze přetáhnout myší do okna)"));
    m3->Add(o->pdf, {0, 0}, {1, 1}, wxEXPAND | naStred);
    auto* vybratPdf = new wxButton(s3, wxID_ANY, wx("Vybrat PDF…"));
    m3->Add(vybratPdf, {0, 1}, {1, 1}, naStred);
    auto* slozkaPdf = new wxButton(s3, wxID_ANY, wx("Složka…"));
    m3->Add(slozkaPdf, {0, 2}, {1, 1}, naStred);
    o->napoveda =
        "Ve Variu: Vydané doklady → stejné období → Tisk → formulář → Všechny zobrazené "
        "záznamy → Uložit do souboru (PDF).";
    o->napovedaPdf = sedyPopisek(s3, o->napoveda);
    // The hint for a company can be long; it must not widen the window.
    o->napovedaPdf->SetMinSize(wxSize(mw->FromDIP(100), -1));
    m3->Add(o->napovedaPdf, {1, 0}, {1, 3}, wxEXPAND);
    m3->AddGrowableCol(0);
    skupina3->Add(m3, 1, wxEXPAND | wxALL, vnitrek);

    // 5. Output folder.
    auto* skupina4 = new wxStaticBoxSizer(wxVERTICAL, panel, wx("4. Kam uložit"));
    wxWindow* s4 = skupina4->GetStaticBox();
    auto* m4 = new wxGridBagSizer(mezera, mezera);
    o->vystup =
        new wxTextCtrl(s4, wxID_ANY, wx(vstup.vystup.empty() ? vychoziVystup() : vstup.vystup));
    o->vystup->SetToolTip(wx("Vznikne v ní podsložka RRRRMMDD_HHMM_export"));
    m4->Add(o->vystup, {0, 0}, {1, 1}, wxEXPAND | naStred);
    auto* zmenit = new wxButton(s4, wxID_ANY, wx("Změnit…"));
    m4->Add(zmenit, {0, 1}, {1, 1}, naStred);
    auto* popisekVystupu =
        sedyPopisek(s4, "Vznikne podsložka RRRRMMDD_HHMM_export s balíky ZIP a protokolem.");
    // A spanning label as wide as its text would keep the grid's first column from growing.
    popisekVystupu->SetMinSize(wxSize(mw->FromDIP(100), -1));
    m4->Add(popisekVystupu, {1, 0}, {1, 2}, wxEXPAND);
    m4->AddGrowableCol(0);
    skupina4->Add(m4, 1, wxEXPAND | wxALL, vnitrek);

    // 6. Buttons.
    auto* tlacitka = new wxBoxSizer(wxHORIZONTAL);
    o->vytvorit = new wxButton(panel, wxID_ANY, wx("  Vytvořit balíky pro portál  "));
    o->vytvorit->SetFont(tlacitko);
    tlacitka->Add(o->vytvorit);
    o->otevrit = new wxButton(panel, wxID_ANY, wx("Otevřít složku"));
    o->otevrit->Disable();
    tlacitka->AddSpacer(mezera);
    tlacitka->Add(o->otevrit);
    tlacitka->AddStretchSpacer();
    auto* zavrit = new wxButton(panel, wxID_ANY, wx("Zavřít"));
    tlacitka->Add(zavrit);

    // 7. Log.
    o->log = viceradkove(panel, pevne);

    wxSizer* deti[] = {hlavicka, skupina1, skupina2, skupina3, skupina4, tlacitka};
    for (wxSizer* s : deti) {
        obsah->Add(s, 0, wxEXPAND);
        obsah->AddSpacer(mw->FromDIP(8));
    }
    obsah->Add(o->log, 1, wxEXPAND);

    // Margins left 14, top 10, right 14, bottom 8.
    auto* okraje = new wxBoxSizer(wxVERTICAL);
    okraje->AddSpacer(mw->FromDIP(10));
    okraje->Add(obsah, 1, wxEXPAND | wxLEFT | wxRIGHT, mw->FromDIP(14));
    okraje->AddSpacer(mw->FromDIP(8));
    panel->SetSizer(okraje);

    o->stav = mw->CreateStatusBar(3);
    // The version field grows where the platform's font and size grip would not leave the text
    // room in 60.
    const wxString verzeText = wx(fmt::format("v{}", verze));
    const int sirky[] = {
        mw->FromDIP(260), mw->FromDIP(420),
        std::max(mw->FromDIP(60), o->stav->GetTextExtent(verzeText).x + mw->FromDIP(40))};
    o->stav->SetStatusWidths(3, sirky);
    o->stav->SetStatusText(wx(vydavatel), 0);
    o->stav->SetStatusText(wx("Připraveno"), 1);
    o->stav->SetStatusText(verzeText, 2);

    mw->SetMinSize(mw->FromDIP(wxSize(760, 640)));
    mw->SetSize(mw->FromDIP(wxSize(900, 820)));

    okno* r = o.get();
    o->nacist->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->nactiFirmy(); });
    o->firma->Bind(wxEVT_CHOICE, [r](wxCommandEvent&) { r->vybranaFirma(); });
    vybratPdf->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->vyberPdf(); });
    slozkaPdf->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->vyberSlozkuPdf(); });
    zmenit->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->vyberVystup(); });
    o->vytvorit->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->spust(); });
    o->otevrit->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->otevriSlozku(); });
    zavrit->Bind(wxEVT_BUTTON, [r](wxCommandEvent&) { r->zavri(); });
    o->napovedaPdf->Bind(wxEVT_SIZE, [r](wxSizeEvent& e) {
        e.Skip();
        // Not while the layout that sent the event is still under way.
        r->mw->CallAfter([r] { r->zalomNapovedu(); });
    });
    mw->Bind(wxEVT_CLOSE_WINDOW, [r](wxCloseEvent&) {
        // No question and no wait: whatever runs in the background is abandoned.
        r->p->odpoj();
        r->mw->Destroy();
    });
    prijimejSoubory(mw, *o);
    return o;
}

void zacni(okno& o, const std::string& serverArg) {
    // The icon group of the executable on Windows; the same pictures built in elsewhere.
#ifdef __WXMSW__
    wxIconBundle ikony(wxT("APP"), nullptr);
#else
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    const zdroj ico = ikonaIco();
    wxMemoryInputStream vstup(ico.data, ico.delka);
    wxIconBundle ikony;
    {
        wxLogNull ticho;
        ikony = wxIconBundle(vstup, wxBITMAP_TYPE_ICO);
    }
#endif
    if (ikony.IsOk()) o.mw->SetIcons(ikony);

    const platforma::casTed ted = platforma::ted();
    o.od->SetValue(wxDateTime(1, wxDateTime::Jan, ted.rok - 1));
    o.do_->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(ted.den),
                               static_cast<wxDateTime::Month>(ted.mesic - 1), ted.rok,
                               static_cast<wxDateTime::wxDateTime_t>(ted.hodina),
                               static_cast<wxDateTime::wxDateTime_t>(ted.minuta),
                               static_cast<wxDateTime::wxDateTime_t>(ted.sekunda)));

    o.pis(fmt::format("Halvidor v{} · {}", verze, vydavatel));
    if (orezBile(serverArg).empty()) {
        if (const auto nalezeny = najdiServer()) {
            o.server->SetValue(wx(nalezeny->server));
            o.pis(fmt::format("SQL server: {} (z {})", nalezeny->server, nalezeny->ini));
        } else {
            o.pis("SQL server se nenašel ve Vario.ini – zadejte ho a klikněte Načíst firmy.");
        }
    }
    if (!o.server->GetValue().empty()) o.nactiFirmy();
}

namespace {

class aplikace final : public wxApp {
public:
    // The command line was read by start-up; the toolkit must not read it again.
    bool OnInit() override { return true; }
};

constexpr std::string_view radaKonzole = "\n\nSpusťte s parametrem -konzole.";

}  // namespace
}  // namespace okno_detail

int spustOkno(const vstupOkna& vstup) {
    using namespace okno_detail;

    wxApp::SetInstance(new aplikace);
    int argc = 1;
    char jmeno[] = "halvidor";
    char* argv[] = {jmeno, nullptr};
    if (!wxEntryStart(argc, argv)) {
        platforma::zpravaBezOkna(
            "Halvidor",
            fmt::format("Okno nejde otevřít: grafické prostředí není k dispozici{}", radaKonzole));
        return 1;
    }
    // Toolkit messages go to standard error, never into boxes of their own.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();

    auto vytvorene = vytvorOkno(vstup, systemoveDialogy());
    if (!vytvorene) {
        systemoveDialogy().zprava(
            nullptr, "Halvidor",
            fmt::format("Okno nejde otevřít: {}{}", vytvorene.error().zprava, radaKonzole),
            ikona::chyba);
        wxEntryCleanup();
        return 1;
    }
    const std::unique_ptr<okno> o = std::move(*vytvorene);
    zacni(*o, vstup.server);
    o->mw->Show();
    wxTheApp->OnRun();

    // A task still running (a loading, an overview, a transfer) is abandoned with the window:
    // the process ends here rather than tear down what the task still uses.
    if (o->p->bezicichUloh() > 0) {
        smazDocasnePdf();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
