// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own message boxes and file and folder dialogs.
//
// GTK 3 draws no icon in its message dialogs, so an error, a warning and "Hotovo" would look
// alike there; on GTK the boxes are the toolkit's generic ones, which show the icon theme's
// pictures. Elsewhere they are the system's own. Neither wraps a long line of its own accord
// the same way (GTK's generic one does not at all, and a driver's message runs off the screen),
// so the text comes wrapped to a readable width. The question is the generic box everywhere: a
// run that ends while it is asked takes it away, which the system's own box cannot be told to do.
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include <wx/generic/msgdlgg.h>

#include <algorithm>

#include "okno_impl.hh"

namespace gui {

namespace {

#ifdef __WXGTK__
using zpravovyDialog = wxGenericMessageDialog;
#else
using zpravovyDialog = wxMessageDialog;
#endif

// At most about 600 pixels of text, and within the work area with the box's icon and margins.
wxString zalomeny(wxWindow* vlastnik, const std::string& text) {
    const int displej = vlastnik ? wxDisplay::GetFromWindow(vlastnik) : wxNOT_FOUND;
    const wxRect plocha =
        wxDisplay(displej == wxNOT_FOUND ? 0u : unsigned(displej)).GetClientArea();
    const auto dip = [&](int px) { return wxWindow::FromDIP(px, vlastnik); };
    const int sirka = std::max(dip(200), std::min(dip(600), plocha.width - dip(160)));
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return wx(
        zalomNaSirku(text, sirka, [&](std::string_view t) { return dc.GetTextExtent(wx(t)).x; }));
}

long stylIkony(ikona i) {
    switch (i) {
        case ikona::chyba:
            return wxICON_ERROR;
        case ikona::varovani:
            return wxICON_WARNING;
        case ikona::informace:
            break;
    }
    return wxICON_INFORMATION;
}

class systemove final : public dialogy {
public:
    void zprava(wxWindow* vlastnik, const std::string& titulek, const std::string& text,
                ikona i) override {
        zpravovyDialog box(vlastnik, zalomeny(vlastnik, text), wx(titulek), wxOK | stylIkony(i));
        box.ShowModal();
    }

    bool otazka(wxWindow* vlastnik, const std::string& titulek, const std::string& text) override {
        wxGenericMessageDialog box(vlastnik, zalomeny(vlastnik, text), wx(titulek),
                                   wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        otazka_ = &box;
        const int odpoved = box.ShowModal();
        otazka_ = nullptr;
        return odpoved == wxID_YES;
    }

    void zavriOtazku() override {
        if (otazka_ && otazka_->IsModal()) otazka_->EndModal(wxID_NO);
    }

    std::optional<std::vector<std::string>> souboryPdf(wxWindow* vlastnik) override {
        // No wxFD_CHANGE_DIR: the process keeps its current folder.
        wxFileDialog dialog(vlastnik, wx("Souhrnné PDF faktur z Varia"), wxEmptyString,
                            wxEmptyString, "PDF (*.pdf)|*.pdf",
                            wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
        // Cancelling gives no value at all rather than an empty list, so the caller can leave its
        // field alone.
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        wxArrayString cesty;
        dialog.GetPaths(cesty);
        std::vector<std::string> v;
        for (const auto& c : cesty) v.push_back(utf8(c));
        return v;
    }

    std::optional<std::string> slozka(wxWindow* vlastnik, const std::string& titulek,
                                      const std::string& koren) override {
        // Without wxDD_DIR_MUST_EXIST the dialog offers to make a new folder.
        wxDirDialog dialog(vlastnik, wx(titulek), wx(koren), wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        const wxString cesta = dialog.GetPath();
        // An empty path counts as cancelled; otherwise it would wipe the caller's field.
        if (cesta.empty()) return std::nullopt;
        return utf8(cesta);
    }

private:
    wxDialog* otazka_ = nullptr;  // the question on screen now
};

}  // namespace

// Made at the first call and kept until the process ends; callers share this one object, which has
// no state, and must not delete it.
dialogy& systemoveDialogy() {
    static systemove d;
    return d;
}

}  // namespace gui
