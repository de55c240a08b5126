// SPDX-License-Identifier: GPL-3.0-or-later
// The main window from the inside, for its own files and its tests: the texts it builds, the
// logo, the dialogs it asks, the queue to its thread and the window record with its actions.
// Widgets are touched on the window's thread only; background tasks get copies of their inputs
// and hand their results back through `posta`, in the order they post them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/image.h>
#include <wx/string.h>

#include "okno.hh"
#include "prevod.hh"
#include "priciny.hh"
#include "selhani.hh"
#include "vario.hh"

class wxAppProgressIndicator;
class wxBitmap;
class wxButton;
class wxChoice;
class wxDatePickerCtrl;
class wxEvtHandler;
class wxCloseEvent;
class wxFrame;
class wxGauge;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;
class wxTextCtrl;
class wxTimer;
class wxWindow;

namespace gui {

// ---- Texts that need no widget ------------------------------------------------------------

inline wxString wx(std::string_view utf8) {
    return wxString::FromUTF8(utf8.data(), utf8.size());
}
inline std::string utf8(const wxString& s) {
    return s.utf8_string();
}

// The entries of the company list, one per company in list order, and the index of the first
// company the login may open (-1 when there is none).
struct seznamFirem {
    std::vector<std::string> Texty;
    int PrvniSPristupem = -1;
};
seznamFirem polozkyFirem(const std::vector<sql::firma>& firmy);

// Which entry to select after a loading replaced the list: the first one with access; without
// any, the entry whose text equals the one selected before, or the only entry of a list of one;
// otherwise -1.
int vyberPoNacteni(const seznamFirem& nove, std::string_view predtimVybrany);

// The year overview: header, one line per year, CR LF after each line.
std::string prehledRoku(const sql::tabulka& roky);

// The printing hint: where in VARIO summary PDFs are printed, with the books' print forms when
// they are known ("FV: Faktura A4; DV: …"), otherwise without.
std::string napovedaTisku(std::string_view formulare);

// The printing hint for the books of a company, or nothing when the table is missing or empty.
std::optional<std::string> napovedaKnih(const sql::tabulka* knihy);

// The PDF field cut at every ";", each piece trimmed, empty pieces dropped.
std::vector<std::string> rozdelPdf(std::string_view text);

// Paths joined with "; ", as the PDF field shows several.
std::string spojCesty(const std::vector<std::string>& cesty);

// How wide a text is on screen, in pixels; the window measures with its widgets' fonts, tests
// with fixed widths.
using merTextu = std::function<int(std::string_view)>;

// The status text while a summary PDF is read or cut or the packages are written: "Pracuji…
// souhrn.pdf: vyřezávám strany 366 z 1503", no wider than `sirka` (0: no limit). Where it does
// not fit, the file's name loses characters in its middle for "…", and goes before the count
// would.
std::string stavRozdeleni(std::string_view soubor, prevod::fazePrevodu faze, std::int64_t hotovo,
                          std::int64_t celkem, int sirka = 0, const merTextu& mer = {});

// The status text while the transfer waits for the server: what for and for how long,
// "Čtu faktury ze serveru… 12 s".
std::string stavCekani(std::string_view co, prevod::fazePrevodu faze, std::int64_t sekund);

// Text wrapped into lines no wider than `sirka` as `mer` measures them: at blanks, and a word
// longer than a line after one of / \ ; , where a piece fits, otherwise between two
// characters. The text's own line breaks stay; nothing is left out.
std::string zalomNaSirku(std::string_view text, int sirka, const merTextu& mer);

// The overview's text when the company's database cannot be read; a company the login has no
// access to is told so in plain words, not in the driver's.
std::string prehledNelzeCist(std::string_view databaze, const zaklad::pricinaSql& p);

// The status text while the window waits for the password of a SQL login.
std::string stavCekaNaHeslo(std::string_view uzivatel);

// How far a phase has come, in thousandths (the progress bar's range); 0 while nothing is
// known of the whole.
inline constexpr int dilkuPrubehu = 1000;
int dilkyPrubehu(std::int64_t hotovo, std::int64_t celkem);

// The log box's text without the lines that failed loadings wrote ("CHYBA: k SQL serveru se
// nelze připojit: …"), line ends kept as they were.
std::string bezChybNacteni(std::string_view log);

// Lines the printing hint may take; the space is there from the start, so a company's longer
// hint moves nothing below it. A longer one is cut, and shown whole as the label's tooltip.
inline constexpr int radkuNapovedy = 3;

// Text wrapped with "\n" between its lines, cut to at most `radku` lines; where there were more,
// the last line kept loses its last word for "…", so that it stays within the width.
std::string zkratNaRadky(const std::string& zalomeny, int radku);

// The window's first size: the wanted one cut down to the work area of its display, but never
// below the smallest size its layout needs.
struct rozmer {
    int sirka, vyska;
    friend bool operator==(const rozmer&, const rozmer&) = default;
};
rozmer prvniVelikost(rozmer chtena, rozmer nejmensi, rozmer plocha);

// Where the window of that size first goes: centred in the work area (its left top corner at
// `x`, `y`), or at the area's left top corner where the window is larger.
struct bod {
    int x, y;
    friend bool operator==(const bod&, const bod&) = default;
};
bod prvniPoloha(rozmer okno, bod rohPlochy, rozmer plocha);

// ---- The logo -------------------------------------------------------------------------------

// The logo bitmap's canvas from the PNG bytes: the picture at the top, 22 pixels below it, and
// a red bar from x 4 to nine tenths of the width, y H+8 to H+18. Nothing when the PNG does not
// decode.
std::optional<wxImage> slozLogo(const unsigned char* png, std::size_t delka);
// The canvas fitted into a box of the given size, proportions kept, centred, rest transparent.
wxImage vepisDo(const wxImage& obraz, int sirka, int vyska);

// The resources built into the executable (see resources/).
struct zdroj {
    const unsigned char* data;
    std::size_t delka;
};
zdroj logoPng();
zdroj ikonaIco();

// ---- Dialogs --------------------------------------------------------------------------------

enum class ikona { chyba, varovani, informace };

// A message box's title, text and icon.
struct textZpravy {
    std::string titulek, text;
    ikona i;
};

// The box at the end of a successful transfer, its packages in `slozka`: "Hotovo", or, when
// named PDFs did not all become originals, "Hotovo s upozorněním" with the counts and where the
// list of invoices without PDF is.
textZpravy zpravaPoPrevodu(const prevod::Vysledek& v);
// The status text after it.
std::string stavPoPrevodu(const prevod::Vysledek& v);

// What the window asks of the user through the system's dialogs. The window uses the real ones;
// tests put in their own to see what was asked and to answer.
class dialogy {
public:
    virtual ~dialogy() = default;
    // A message box with one OK button, modal to `vlastnik` (none when null).
    virtual void zprava(wxWindow* vlastnik, const std::string& titulek, const std::string& text,
                        ikona i) = 0;
    // The open-file dialog for summary PDFs: the chosen full paths, nothing on cancel.
    virtual std::optional<std::vector<std::string>> souboryPdf(wxWindow* vlastnik) = 0;
    // A folder dialog: the chosen folder, nothing on cancel. `koren` (may be empty) is where the
    // tree starts.
    virtual std::optional<std::string> slozka(wxWindow* vlastnik, const std::string& titulek,
                                              const std::string& koren) = 0;
    // A question with the buttons Yes and No (No is the default), modal to `vlastnik`: true for
    // Yes.
    virtual bool otazka(wxWindow* vlastnik, const std::string& titulek,
                        const std::string& text) = 0;
    // Takes away the question being asked, if any, as if No had been answered; it goes from the
    // screen at once.
    virtual void zavriOtazku() = 0;
};
dialogy& systemoveDialogy();

// ---- The user's language and formats ------------------------------------------------------

// Puts the toolkit into the user's locale for every category (dates, the calendar and the
// system's dialogs follow it) and loads the toolkit's own translations; LC_NUMERIC stays "C".
// Call once, on the window's thread, after the toolkit has started.
void pouzijJazykSystemu();

// Shows the date as "d. M. yyyy" (Windows) or in the locale's short form (the toolkit's generic
// picker), and lets the generic picker also take the dates ctiDatum reads as they are typed. A
// typed text that is no date stays as typed (leaving the field does not put the last date
// back) and marked; `napsano` hears ctiDatum's message for it with `datum` false, and an empty
// message once the text is a date again. Windows' own picker holds only dates that exist: where
// it put the month's last day for a typed day the month lacks, `napsano` hears so with `datum`
// true, the field then showing the date that counts.
using hlaseniData = std::function<void(const std::string& zprava, bool datum)>;
void pripravDatum(wxDatePickerCtrl* d, hlaseniData napsano);

// ---- The queue to the window's thread -------------------------------------------------------

// Background tasks post work here; it runs on the window's thread in posting order. Once the
// window is gone, posts are dropped. Shared by the window and every task it started.
class posta : public std::enable_shared_from_this<posta> {
public:
    explicit posta(wxEvtHandler* cil) : cil_(cil) {}
    // Any thread.
    void posli(std::function<void()> prace);
    // Starts a background task that is neither cancelled nor awaited. Whatever it throws (or a
    // thread that cannot be started) ends it as a failure: `selhala` gets the finished message
    // ("na převod nestačí paměť počítače", "nečekaná chyba: …"), on the task's thread or on this
    // one, and posts it as the task's outcome. The exception has unwound the task first, so
    // what it kept on disk under a temporary name is gone.
    void uloha(std::function<void(const zaklad::selhani&)> selhala, std::function<void()> prace);
    // The window is going: nothing posted from now on reaches it.
    void odpoj();
    bool odpojena() const;
    int bezicichUloh() const { return bezici_.load(); }

private:
    mutable std::mutex m_;
    wxEvtHandler* cil_;
    std::atomic<int> bezici_{0};
};

// ---- Ending under a running transfer ---------------------------------------------------------

// The process ends without waiting for a transfer, but the files it writes must go whole: the
// transfer's thread hands each cut invoice on and then reports progress, so it is held at its
// next report and starts nothing more. zadrzPrevod (any thread but the transfer's) waits until
// that thread is held, no transfer runs, or a second has passed (a transfer still reading from
// the server has written nothing yet). prevodPriPrubehu is what the transfer's thread calls at
// every report.
void zadrzPrevod();
void prevodPriPrubehu();

// For tests only: runs on the transfer's thread at every progress report, where a test throws
// as an allocation that fails there would.
extern std::function<void(prevod::fazePrevodu faze)> poruchaPriPrubehu;

// The transfers running now, for zadrzPrevod.
class behPrevodu final {
public:
    behPrevodu();
    ~behPrevodu();
    behPrevodu(const behPrevodu&) = delete;
    behPrevodu& operator=(const behPrevodu&) = delete;
};

// ---- The window -----------------------------------------------------------------------------

struct okno {
    wxFrame* mw = nullptr;
    wxTextCtrl* server = nullptr;
    wxTextCtrl* uzivatel = nullptr;
    wxTextCtrl* heslo = nullptr;
    wxChoice* firma = nullptr;
    wxTextCtrl* roky = nullptr;
    wxDatePickerCtrl* od = nullptr;
    wxDatePickerCtrl* do_ = nullptr;
    wxTextCtrl* pdf = nullptr;
    wxTextCtrl* vystup = nullptr;
    wxStaticText* napovedaPdf = nullptr;
    wxButton* nacist = nullptr;
    wxButton* vytvorit = nullptr;
    wxButton* otevrit = nullptr;
    wxStaticText* chybaData = nullptr;  // beside the dates: why a typed one is refused
    wxGauge* prubeh = nullptr;  // a transfer's progress, in the button row, hidden when idle
    wxTextCtrl* log = nullptr;
    wxStatusBar* stav = nullptr;  // field 1 is the status text
    wxStaticBitmap* logo = nullptr;

    std::vector<sql::firma> firmy;
    std::string slozka;
    std::string napoveda;  // the hint's text; the label shows it wrapped to its width
    double maxMB = prevod::vychoziMaxMB;
    bool bezi = false;
    bool prevodBezi = false;  // a transfer, not a loading: closing asks first
    // What the date fields hold that is no date, ctiDatum's message; empty while they are good.
    std::string chybaOd, chybaDo;
    std::string upozorneniData;  // what the picker did to a typed date, shown while no error is

    dialogy* d = nullptr;
    std::shared_ptr<posta> p;
    // Names the export folder and stamps packages and protocol; tests fix it.
    zaklad::hodiny cas = prevod::tedMistne;

    // The connection fields: server and login trimmed, password as typed.
    sql::vario v() const;
    // Appends one line and CR LF to the log box; from any thread, in call order.
    void pis(const std::string& radek) const;
    // The window's thread: text appended to the log box; a selection the user made stays.
    void pripis(const std::string& text);
    void zamkni(bool zapnout);
    std::string db() const;
    std::string stavText() const;
    void nastavStav(const std::string& text);
    void nastavNapovedu(const std::string& text);
    // Wraps the hint anew when the label's width has changed.
    void zalomNapovedu();

    void nactiFirmy();
    void vybranaFirma();
    void vyberPdf();
    void vyberSlozkuPdf();
    void vyberVystup();
    void spust();
    void otevriSlozku();
    void zavri();
    void upustene(const std::vector<std::string>& cesty);
    // The close request: during a transfer the user is asked first, unless it cannot be refused.
    void priZavreni(wxCloseEvent& e);
    // The window's thread: a transfer's progress on the bar (and the taskbar), or none.
    void ukazPrubeh(std::int64_t hotovo, std::int64_t celkem);
    void skryjPrubeh();
    // A report of the running transfer: counted on the bar and in the status bar, or, while the
    // server is waited for, a moving bar and the seconds since the wait began.
    void prubehPrevodu(const std::string& soubor, prevod::fazePrevodu faze, std::int64_t hotovo,
                       std::int64_t celkem);
    // The typed text of a date field became a date again (zprava empty) or stopped being one
    // (datum false): the field is marked, the message shows beside it and "Vytvořit" waits until
    // it is mended. A message about a field that holds a date is shown and waits for nothing.
    void datumNapsano(wxDatePickerCtrl* pole, const std::string& zprava, bool datum);
    // The status bar's text field's width for text, in pixels.
    int sirkaStavu() const;

    ~okno();

private:
    int sirkaNapovedy_ = -1;
    int cekani_ = 0;             // background work under way, shown by the busy cursor
    bool chybyNacteni_ = false;  // the log holds lines of failed loadings
    std::unique_ptr<wxAppProgressIndicator> prubehNaListe_;
    // While the server is waited for: since when, for what, and the timer that counts it.
    std::unique_ptr<wxTimer> hodinky_;
    std::chrono::steady_clock::time_point cekaOd_;
    prevod::fazePrevodu cekaNa_ = prevod::fazePrevodu::pripojeni;
    std::string cekaCo_;
    void ukazCekani();
    void prestanCekatNaServer();
    void zacniCekat();
    void skonciCekat();
    void poNacteni(const std::expected<std::vector<sql::firma>, zaklad::selhani>& vysledek,
                   bool uctemWindows);
    void poPrehledu(const std::string& databaze,
                    const std::expected<sql::tabulka, sql::selhaniDotazu>& roky,
                    const std::optional<sql::tabulka>& knihy, bool uctemWindows);
    void poPrevodu(const std::expected<prevod::Vysledek, zaklad::selhani>& vysledek);
};

// Builds the window (not yet shown) with its fields filled from `vstup`, bound to its actions.
// The window owns its widgets; the record must outlive the window. When the toolkit cannot
// create it, the error says why ("hlavní okno nelze vytvořit").
std::expected<std::unique_ptr<okno>, zaklad::selhani> vytvorOkno(const vstupOkna& vstup,
                                                                 dialogy& d);

// Start-up after the window exists: icon, dates, banner, server lookup when `serverArg` is
// blank, and the company loading when the server field is not empty.
void zacni(okno& o, const std::string& serverArg);

}  // namespace gui
