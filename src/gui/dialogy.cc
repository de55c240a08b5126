// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own message boxes and file and folder dialogs.
//
// GTK 3 draws no icon in its message dialogs, so an error, a warning and "Hotovo" would look
// alike there; on GTK the boxes are the toolkit's generic ones, which show the icon theme's
// pictures. Elsewhere they are the system's own.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#ifdef __WXGTK__
#include <wx/generic/msgdlgg.h>
#endif

#include "okno_impl.hh"

namespace gui {

namespace {

#ifdef __WXGTK__
using zpravovyDialog = wxGenericMessageDialog;
#else
using zpravovyDialog = wxMessageDialog;
#endif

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
        zpravovyDialog box(vlastnik, wx(text), wx(titulek), wxOK | stylIkony(i));
        box.ShowModal();
    }

    bool otazka(wxWindow* vlastnik, const std::string& titulek, const std::string& text) override {
        zpravovyDialog box(vlastnik, wx(text), wx(titulek),
                           wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        return box.ShowModal() == wxID_YES;
    }

    std::optional<std::vector<std::string>> souboryPdf(wxWindow* vlastnik) override {
        // No wxFD_CHANGE_DIR: the process keeps its current folder.
        wxFileDialog dialog(vlastnik, wx("Souhrnné PDF faktur z Varia"), wxEmptyString,
                            wxEmptyString, "PDF (*.pdf)|*.pdf",
                            wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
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
        if (cesta.empty()) return std::nullopt;
        return utf8(cesta);
    }
};

}  // namespace

dialogy& systemoveDialogy() {
    static systemove d;
    return d;
}

}  // namespace gui
