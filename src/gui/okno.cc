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
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/fontenum.h>
#include <wx/frame.h>
#include <wx/gauge.h>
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
#include <wx/timer.h>

// After the headers that declare wxWindow, which it uses without declaring.
#include <wx/appprogress.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "hlasky.hh"
#include "okno.hh"
#include "okno_impl.hh"
#include "platforma.hh"
#include "utf8.hh"
#include "verze.hh"

namespace gui {

using namespace zaklad;
using namespace sql;
using namespace prevod;

namespace {

// Builds the window in one pass and drives the program from there to its exit. spustOkno starts
// the toolkit, has vytvorOkno create the widgets and bind them to the methods of the okno record,
// lets zacni fill in icon, period and server, then runs the message loop. The event handlers and
// drop targets hold plain pointers to that record, so it has to stay alive until the loop has
// ended. zacni needs the finished widgets, because it writes to the log and may start the company
// loading. After the loop, the count of running tasks in the shared posta decides how the process
// ends.
const wxColour sedaBarva(110, 107, 104);

// `nahrada` counts only when the face is missing, so the caller picks the family that keeps the
// layout readable: TELETYPE for text lined up in columns, SWISS for the rest.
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
    // Keeps a bare pointer; the window owns this target, so the record must outlive the window.
    explicit cilUpusteni(okno& o) : o_(&o) {}
    // Hands over one drop as a whole, in UTF-8, and reports it as accepted whatever upustene makes
    // of the paths.
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& jmena) override {
        std::vector<std::string> cesty;
        for (const auto& j : jmena) cesty.push_back(utf8(j));
        o_->upustene(cesty);
        return true;
    }

private:
    okno* o_;
};

// A drop target serves one window and is not inherited by its children, and SetDropTarget takes
// ownership, so every window in the tree gets an object of its own. A control created after this
// call would take no files, which is why vytvorOkno calls it last.
void prijimejSoubory(wxWindow* w, okno& o) {
    w->SetDropTarget(new cilUpusteni(o));
    for (wxWindow* dite : w->GetChildren()) prijimejSoubory(dite, o);
}

wxStaticText* sedyPopisek(wxWindow* rodic, const std::string& text) {
    auto* p = new wxStaticText(rodic, wxID_ANY, wx(text));
    p->SetForegroundColour(sedaBarva);
    return p;
}

// Read-only binds the user alone; SetValue and appending from the program still work.
wxTextCtrl* viceradkove(wxWindow* rodic, const wxFont& f) {
    auto* t = new wxTextCtrl(rodic, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    t->SetFont(f);
    return t;
}

constexpr int naStred = wxALIGN_CENTER_VERTICAL;

// What every part of the window is built with.
struct rozvrh {
    wxWindow* panel;
    wxFont nadpis;
    wxFont tlacitko;
    wxFont pevne;
    int mezera;  // between grid columns, and between the first two buttons
    // Between grid rows and between the window's parts: less than between columns, so that on a
    // laptop's screen of 768 lines the log still shows eight of them at the first size.
    int radky;
    // Room between a group box's frame and its grid, so nothing sits on the frame's lines.
    int vnitrek;
    // A field whose own width would follow its content (the company list, the hint) starts
    // from this, so that what arrives later neither widens the window nor moves its neighbours.
    int uzke;
};

// The header row: title block, spacer, logo.
wxSizer* postavHlavicku(okno& o, const rozvrh& r) {
    auto* radek = new wxBoxSizer(wxHORIZONTAL);
    auto* titul = new wxBoxSizer(wxVERTICAL);
    auto* nazev =
        new wxStaticText(r.panel, wxID_ANY, wx("Převod historie faktur z IS VARIO do Lumora"));
    nazev->SetFont(r.nadpis);
    titul->Add(nazev);
    titul->AddSpacer(o.mw->FromDIP(2));
    titul->Add(sedyPopisek(r.panel, fmt::format("Faktury, odběratelé a položky pro {}. Ve Variu "
                                                "jen čte – nic nezapisuje.",
                                                cestaVPortalu)));
    radek->Add(titul);
    radek->AddStretchSpacer();
    auto* logoBlok = new wxBoxSizer(wxVERTICAL);
    const wxSize velikostLoga = o.mw->FromDIP(wxSize(120, 60));
    o.logo = new wxStaticBitmap(r.panel, wxID_ANY, wxNullBitmap, wxDefaultPosition, velikostLoga);
    o.logo->SetMinSize(velikostLoga);
    o.logo->SetMaxSize(velikostLoga);
    o.logo->SetToolTip(wx(vydavatel));
    const zdroj png = logoPng();
    if (const auto platno = slozLogo(png.data, png.delka)) {
        const wxBitmap logo(*platno);  // 96 DPI, as drawn
        if (logo.IsOk())
            o.logo->SetBitmap(
                wxBitmap(vepisDo(logo.ConvertToImage(), velikostLoga.x, velikostLoga.y)));
    }
    logoBlok->Add(o.logo);
    radek->Add(logoBlok);
    return radek;
}

// Group box 1: SQL server, login, password and the company list.
wxSizer* postavSkupinuServeru(okno& o, const rozvrh& r, const vstupOkna& vstup) {
    auto* skupina = new wxStaticBoxSizer(wxVERTICAL, r.panel, wx("1. SQL server a firma"));
    wxWindow* s = skupina->GetStaticBox();
    auto* m = new wxGridBagSizer(r.radky, r.mezera);
    m->Add(new wxStaticText(s, wxID_ANY, wx("SQL server:")), {0, 0}, {1, 1}, naStred);
    // Enter in any of the three connection fields loads the companies.
    o.server = new wxTextCtrl(s, wxID_ANY, wx(vstup.server), wxDefaultPosition, wxDefaultSize,
                              wxTE_PROCESS_ENTER);
    o.server->SetToolTip(wx("Najde se z Vario.ini. Jinak např. SERVER\\SQLVARIO nebo SERVER,1433"));
    m->Add(o.server, {0, 1}, {1, 3}, wxEXPAND | naStred);
    o.nacist = new wxButton(s, wxID_ANY, wx("&Načíst firmy"));
    m->Add(o.nacist, {0, 4}, {1, 1}, naStred);
    m->Add(new wxStaticText(s, wxID_ANY, wx("SQL účet:")), {1, 0}, {1, 1}, naStred);
    o.uzivatel = new wxTextCtrl(s, wxID_ANY, wx(vstup.uzivatel), wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER);
    o.uzivatel->SetHint(wx("prázdné = účet Windows (doporučeno)"));
    m->Add(o.uzivatel, {1, 1}, {1, 1}, wxEXPAND | naStred);
    m->Add(new wxStaticText(s, wxID_ANY, wx("Heslo:")), {1, 2}, {1, 1}, naStred);
    o.heslo = new wxTextCtrl(s, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    o.heslo->SetToolTip(wx("Jen pro SQL účet. Nikam se neukládá."));
    m->Add(o.heslo, {1, 3}, {1, 1}, wxEXPAND | naStred);
    m->Add(0, 0, {1, 4});
    m->Add(new wxStaticText(s, wxID_ANY, wx("Firma:")), {2, 0}, {1, 1}, naStred);
    o.firma = new wxChoice(s, wxID_ANY);
    o.firma->SetMinSize(wxSize(r.uzke, -1));
    m->Add(o.firma, {2, 1}, {1, 4}, wxEXPAND | naStred);
    m->AddGrowableCol(1);
    m->AddGrowableCol(3);
    skupina->Add(m, 1, wxEXPAND | wxALL, r.vnitrek);

    okno* p = &o;
    o.nacist->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->nactiFirmy(); });
    for (wxTextCtrl* pole : {o.server, o.uzivatel, o.heslo})
        pole->Bind(wxEVT_TEXT_ENTER, [p](wxCommandEvent&) { p->nactiFirmy(); });
    o.firma->Bind(wxEVT_CHOICE, [p](wxCommandEvent&) { p->vybranaFirma(); });
    return skupina;
}

// Group box 2: the period and the chosen company's year overview.
wxSizer* postavSkupinuObdobi(okno& o, const rozvrh& r) {
    auto* skupina =
        new wxStaticBoxSizer(wxVERTICAL, r.panel, wx("2. Období (podle data vystavení)"));
    wxWindow* s = skupina->GetStaticBox();
    auto* m = new wxGridBagSizer(r.radky, r.mezera);
    m->Add(new wxStaticText(s, wxID_ANY, wx("Od:")), {0, 0}, {1, 1}, naStred);
    okno* p = &o;
    o.od = new wxDatePickerCtrl(s, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    pripravDatum(o.od, [p](const std::string& z, bool datum) { p->datumNapsano(p->od, z, datum); });
    m->Add(o.od, {0, 1}, {1, 1}, naStred);
    m->Add(new wxStaticText(s, wxID_ANY, wx("Do:")), {0, 2}, {1, 1}, naStred);
    o.do_ = new wxDatePickerCtrl(s, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                 wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    pripravDatum(o.do_,
                 [p](const std::string& z, bool datum) { p->datumNapsano(p->do_, z, datum); });
    m->Add(o.do_, {0, 3}, {1, 1}, naStred);
    // Where the dates leave room: why a typed one is refused, next to where it was typed.
    o.chybaData = new wxStaticText(s, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    o.chybaData->SetForegroundColour(wxColour(190, 0, 0));
    o.chybaData->SetMinSize(wxSize(r.uzke, -1));
    m->Add(o.chybaData, {0, 4}, {1, 1}, wxEXPAND | naStred);
    o.roky = viceradkove(s, r.pevne);
    o.roky->SetValue(wx("Vydané faktury podle let se ukážou po výběru firmy."));
    o.roky->SetMinSize(wxSize(-1, o.mw->FromDIP(84)));
    o.roky->SetMaxSize(wxSize(-1, o.mw->FromDIP(110)));
    m->Add(o.roky, {1, 0}, {1, 5}, wxEXPAND);
    m->AddGrowableCol(4);
    skupina->Add(m, 1, wxEXPAND | wxALL, r.vnitrek);
    return skupina;
}

// Group box 3: the summary PDFs, their dialog buttons and the printing hint.
wxSizer* postavSkupinuPdf(okno& o, const rozvrh& r, const vstupOkna& vstup) {
    auto* skupina = new wxStaticBoxSizer(
        wxVERTICAL, r.panel, wx("3. Originály PDF z Varia (volitelné – prázdné pole = jen data)"));
    wxWindow* s = skupina->GetStaticBox();
    auto* m = new wxGridBagSizer(r.radky, r.mezera);
    o.pdf = new wxTextCtrl(s, wxID_ANY, wx(spojCesty(vstup.pdf)));
    o.pdf->SetHint(
        wx("souhrnné PDF faktur z Varia nebo složka s PDF (lze přetáhnout myší do okna)"));
    m->Add(o.pdf, {0, 0}, {1, 1}, wxEXPAND | naStred);
    auto* vybratPdf = new wxButton(s, wxID_ANY, wx("Vybrat &PDF…"));
    m->Add(vybratPdf, {0, 1}, {1, 1}, naStred);
    auto* slozkaPdf = new wxButton(s, wxID_ANY, wx("&Složka…"));
    m->Add(slozkaPdf, {0, 2}, {1, 1}, naStred);
    o.napoveda = napovedaTisku("");
    // The label keeps the size the layout gives it; zalomNapovedu fits the text into it.
    o.napovedaPdf = new wxStaticText(s, wxID_ANY, wx(o.napoveda), wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE);
    o.napovedaPdf->SetForegroundColour(sedaBarva);
    o.napovedaPdf->SetMinSize(wxSize(r.uzke, o.napovedaPdf->GetCharHeight() * radkuNapovedy));
    m->Add(o.napovedaPdf, {1, 0}, {1, 3}, wxEXPAND);
    m->AddGrowableCol(0);
    skupina->Add(m, 1, wxEXPAND | wxALL, r.vnitrek);

    okno* p = &o;
    vybratPdf->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->vyberPdf(); });
    slozkaPdf->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->vyberSlozkuPdf(); });
    return skupina;
}

// Group box 4: the output folder.
wxSizer* postavSkupinuVystupu(okno& o, const rozvrh& r, const vstupOkna& vstup) {
    auto* skupina = new wxStaticBoxSizer(wxVERTICAL, r.panel, wx("4. Kam uložit"));
    wxWindow* s = skupina->GetStaticBox();
    auto* m = new wxGridBagSizer(r.radky, r.mezera);
    o.vystup =
        new wxTextCtrl(s, wxID_ANY, wx(vstup.vystup.empty() ? vychoziVystup() : vstup.vystup));
    o.vystup->SetToolTip(wx("Vznikne v ní podsložka RRRRMMDD_HHMM_export"));
    m->Add(o.vystup, {0, 0}, {1, 1}, wxEXPAND | naStred);
    auto* zmenit = new wxButton(s, wxID_ANY, wx("Z&měnit…"));
    m->Add(zmenit, {0, 1}, {1, 1}, naStred);
    auto* popisekVystupu =
        sedyPopisek(s, "Vznikne podsložka RRRRMMDD_HHMM_export s balíky ZIP a protokolem.");
    // A spanning label as wide as its text would keep the grid's first column from growing.
    popisekVystupu->SetMinSize(wxSize(r.uzke, -1));
    m->Add(popisekVystupu, {1, 0}, {1, 2}, wxEXPAND);
    m->AddGrowableCol(0);
    skupina->Add(m, 1, wxEXPAND | wxALL, r.vnitrek);

    okno* p = &o;
    zmenit->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->vyberVystup(); });
    return skupina;
}

// The button row: start, open the folder, and "Zavřít" at the right edge. Between them, where
// the row has room anyway, a transfer shows its progress; the bar keeps its place when hidden.
wxSizer* postavTlacitka(okno& o, const rozvrh& r) {
    auto* rada = new wxBoxSizer(wxHORIZONTAL);
    o.vytvorit = new wxButton(r.panel, wxID_ANY, wx("  &Vytvořit balíky pro portál  "));
    o.vytvorit->SetFont(r.tlacitko);
    // Enter in a field that has no use for it of its own starts the transfer.
    o.vytvorit->SetDefault();
    rada->Add(o.vytvorit);
    o.otevrit = new wxButton(r.panel, wxID_ANY, wx("&Otevřít složku"));
    o.otevrit->Disable();
    rada->AddSpacer(r.mezera);
    rada->Add(o.otevrit);
    o.prubeh = new wxGauge(r.panel, wxID_ANY, dilkuPrubehu, wxDefaultPosition, wxSize(r.uzke, -1),
                           wxGA_HORIZONTAL | wxGA_SMOOTH);
    o.prubeh->Hide();
    rada->Add(o.prubeh, 1, naStred | wxLEFT | wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN,
              o.mw->FromDIP(16));
    auto* zavrit = new wxButton(r.panel, wxID_ANY, wx("&Zavřít"));
    rada->Add(zavrit);

    okno* p = &o;
    o.vytvorit->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->spust(); });
    o.otevrit->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->otevriSlozku(); });
    zavrit->Bind(wxEVT_BUTTON, [p](wxCommandEvent&) { p->zavri(); });
    return rada;
}

// The log box, which takes the height the other parts leave, and at the least a few lines.
wxTextCtrl* postavLog(okno& o, const rozvrh& r) {
    o.log = viceradkove(r.panel, r.pevne);
    o.log->SetMinSize(wxSize(r.uzke, o.log->GetCharHeight() * 5 + o.mw->FromDIP(8)));
    return o.log;
}

// The status bar: the publisher's credit, the status text, the version.
void postavStavovyRadek(okno& o) {
    wxFrame* mw = o.mw;
    o.stav = mw->CreateStatusBar(3);
    // The version field grows where the platform's font and size grip would not leave the text
    // room in 60.
    const wxString verzeText = wx(fmt::format("v{}", verze));
    // The status text takes what the other two leave (at least 420 in the smallest window), so
    // that a count at its end is not cut off.
    const int sirky[] = {
        mw->FromDIP(260), -1,
        std::max(mw->FromDIP(60), o.stav->GetTextExtent(verzeText).x + mw->FromDIP(40))};
    o.stav->SetStatusWidths(3, sirky);
    o.stav->SetStatusText(wx(vydavatel), 0);
    o.stav->SetStatusText(wx("Připraveno"), 1);
    o.stav->SetStatusText(verzeText, 2);
}

// The smallest size: what the layout needs, and at least 760 × 640; a window smaller than
// that grows to it.
void upravNejmensi(wxFrame* mw) {
    const wxSize potreba = mw->ClientToWindowSize(mw->GetSizer()->GetMinSize());
    const wxSize spodni = mw->FromDIP(wxSize(760, 640));
    const wxSize nejmensi(std::max(potreba.x, spodni.x), std::max(potreba.y, spodni.y));
    if (nejmensi != mw->GetMinSize()) mw->SetMinSize(nejmensi);
    const wxSize ted = mw->GetSize();
    if (ted.x < nejmensi.x || ted.y < nejmensi.y)
        mw->SetSize(std::max(ted.x, nejmensi.x), std::max(ted.y, nejmensi.y));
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

    auto* panel = new wxPanel(mw);
    const rozvrh r{.panel = panel,
                   .nadpis = pismo("Segoe UI", 13, true, wxFONTFAMILY_SWISS),
                   .tlacitko = pismo("Segoe UI", 9, true, wxFONTFAMILY_SWISS),
                   .pevne = pismo("Consolas", 9, false, wxFONTFAMILY_TELETYPE),
                   .mezera = mw->FromDIP(6),
                   .radky = mw->FromDIP(4),
                   .vnitrek = mw->FromDIP(4),
                   .uzke = mw->FromDIP(100)};

    // The seven children top to bottom.
    auto* obsah = new wxBoxSizer(wxVERTICAL);
    wxSizer* deti[] = {postavHlavicku(*o, r),
                       postavSkupinuServeru(*o, r, vstup),
                       postavSkupinuObdobi(*o, r),
                       postavSkupinuPdf(*o, r, vstup),
                       postavSkupinuVystupu(*o, r, vstup),
                       postavTlacitka(*o, r)};
    for (wxSizer* s : deti) {
        obsah->Add(s, 0, wxEXPAND);
        obsah->AddSpacer(r.radky + mw->FromDIP(2));
    }
    obsah->Add(postavLog(*o, r), 1, wxEXPAND);

    // Margins left 14, top 10, right 14, bottom 8.
    auto* okraje = new wxBoxSizer(wxVERTICAL);
    okraje->AddSpacer(mw->FromDIP(10));
    okraje->Add(obsah, 1, wxEXPAND | wxLEFT | wxRIGHT, mw->FromDIP(14));
    okraje->AddSpacer(mw->FromDIP(8));
    panel->SetSizer(okraje);

    postavStavovyRadek(*o);
    // The smallest size is what the layout needs at this font and DPI (where the toolkit's
    // fonts are larger than those the layout was drawn for, more than 760 × 640); the first
    // size is 900 × 820 as far as the display's work area allows.
    auto* ram = new wxBoxSizer(wxVERTICAL);
    ram->Add(panel, 1, wxEXPAND);
    mw->SetSizer(ram);
    upravNejmensi(mw);
    // GTK measures some widgets anew once they are on screen.
    mw->Bind(wxEVT_SHOW, [mw](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown()) mw->CallAfter([mw] { upravNejmensi(mw); });
    });
    // 900 × 820 where the work area takes it, in its middle: not where the window manager would
    // put it, which may be against the screen's edge.
    const wxRect plocha = wxDisplay(mw).GetClientArea();
    const wxSize chtena = mw->FromDIP(wxSize(900, 820));
    const rozmer prvni =
        prvniVelikost({chtena.x, chtena.y}, {mw->GetMinSize().x, mw->GetMinSize().y},
                      {plocha.width, plocha.height});
    const bod kde = prvniPoloha(prvni, {plocha.x, plocha.y}, {plocha.width, plocha.height});
    mw->SetSize(kde.x, kde.y, prvni.sirka, prvni.vyska);

    okno* p = o.get();
    o->napovedaPdf->Bind(wxEVT_SIZE, [p](wxSizeEvent& e) {
        e.Skip();
        // Not while the layout that sent the event is still under way.
        p->mw->CallAfter([p] { p->zalomNapovedu(); });
    });
    mw->Bind(wxEVT_CLOSE_WINDOW, [p](wxCloseEvent& e) { p->priZavreni(e); });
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

    o.pis(uvodniRadek());
    if (orezBile(serverArg).empty()) {
        if (const auto nalezeny = najdiServer()) {
            o.server->SetValue(wx(nalezeny->server));
            o.pis(radekNalezenehoServeru(nalezeny->server, nalezeny->ini));
        } else {
            o.pis("SQL server se nenašel ve Vario.ini – zadejte ho a klikněte Načíst firmy.");
        }
    }
    if (o.server->GetValue().empty()) return;
    // A SQL login without its password would only fail: the window waits for it. A blank
    // server goes on to the loading, which asks for it.
    const vario spojeni = o.v();
    if (!spojeni.Server.empty() && !spojeni.Uzivatel.empty() && spojeni.Heslo.empty()) {
        o.nastavStav(stavCekaNaHeslo(spojeni.Uzivatel));
        o.heslo->SetFocus();
        return;
    }
    o.nactiFirmy();
}

namespace {

class aplikace final : public wxApp {
public:
    // The command line was read by start-up; the toolkit must not read it again.
    bool OnInit() override { return true; }
};

// Begins with an empty line, so it stands as its own paragraph after either message about a window
// that did not open.
constexpr std::string_view radaKonzole = "\n\nSpusťte s parametrem -konzole.";

// The process ends at once, without unwinding what background tasks still use; a running
// transfer is held and the files it writes go first. Nothing of it may throw.
[[noreturn]] void ukonciHned(int status) noexcept {
    try {
        zadrzPrevod();
        uklidPriUkonceni();
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// The display went away (the X server ended, the session closed): there is no window left to
// close, so the process ends here instead of in the toolkit's own handler, which calls exit()
// under running tasks.
void poZtrateDispleje() noexcept {
    std::fputs("Halvidor: spojení s grafickým prostředím se ztratilo, program končí.\n", stderr);
    ukonciHned(1);
}

#ifdef __UNIX__
// SIGTERM, SIGHUP and SIGINT reach this on the window's thread (the toolkit's own self-pipe),
// so it may do what any handler does: end as the window closing during a transfer does.
void poPozadavkuKonce(int) {
    ukonciHned(0);
}
#endif

}  // namespace

int spustOkno(const vstupOkna& vstup) {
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
    pouzijJazykSystemu();
    platforma::priZtrateDispleje(poZtrateDispleje);
#ifdef __UNIX__
    for (int s : {SIGTERM, SIGHUP, SIGINT}) wxTheApp->SetSignalHandler(s, poPozadavkuKonce);
#endif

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
    if (o->p->bezicichUloh() > 0) ukonciHned(0);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

}  // namespace gui
