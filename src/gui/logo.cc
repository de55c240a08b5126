// SPDX-License-Identifier: GPL-3.0-or-later
// The logo bitmap of the header: the picture with a red bar below it, composed once from the
// PNG the executable carries.
#include <wx/log.h>
#include <wx/mstream.h>

#include "okno_impl.hh"

namespace gui {

std::optional<wxImage> slozLogo(const unsigned char* png, std::size_t delka) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream vstup(png, delka);
    wxImage obraz;
    {
        // A picture that does not decode leaves the view empty, without a word.
        wxLogNull ticho;
        if (!obraz.LoadFile(vstup, wxBITMAP_TYPE_PNG)) return std::nullopt;
    }
    const int w = obraz.GetWidth();
    const int h = obraz.GetHeight();

    wxImage platno(w, h + 22);
    platno.InitAlpha();
    unsigned char* rgb = platno.GetData();
    unsigned char* alfa = platno.GetAlpha();
    std::fill(rgb, rgb + std::size_t(w) * (h + 22) * 3, 0);
    std::fill(alfa, alfa + std::size_t(w) * (h + 22), 0);

    const bool maAlfu = obraz.HasAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            platno.SetRGB(x, y, obraz.GetRed(x, y), obraz.GetGreen(x, y), obraz.GetBlue(x, y));
            // A picture without alpha is opaque, except where it marks a transparent colour.
            unsigned char a = maAlfu ? obraz.GetAlpha(x, y) : 255;
            if (!maAlfu && obraz.HasMask() && obraz.GetRed(x, y) == obraz.GetMaskRed() &&
                obraz.GetGreen(x, y) == obraz.GetMaskGreen() &&
                obraz.GetBlue(x, y) == obraz.GetMaskBlue())
                a = 0;
            platno.SetAlpha(x, y, a);
        }

    for (int y = h + 8; y < h + 18; ++y)
        for (int x = 4; x < w * 9 / 10; ++x) {
            platno.SetRGB(x, y, 227, 6, 19);
            platno.SetAlpha(x, y, 255);
        }
    return platno;
}

wxImage vepisDo(const wxImage& obraz, int sirka, int vyska) {
    wxImage ven(sirka, vyska);
    ven.InitAlpha();
    std::fill(ven.GetData(), ven.GetData() + std::size_t(sirka) * vyska * 3, 0);
    std::fill(ven.GetAlpha(), ven.GetAlpha() + std::size_t(sirka) * vyska, 0);
    const int w = obraz.GetWidth();
    const int h = obraz.GetHeight();
    if (w <= 0 || h <= 0 || sirka <= 0 || vyska <= 0) return ven;
    // The larger of the two ratios decides, so the whole picture fits.
    int cw = sirka;
    int ch = static_cast<int>(static_cast<long long>(h) * sirka / w);
    if (ch > vyska) {
        ch = vyska;
        cw = static_cast<int>(static_cast<long long>(w) * vyska / h);
    }
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    const wxImage zmenseny = obraz.Scale(cw, ch, wxIMAGE_QUALITY_HIGH);
    ven.Paste(zmenseny, (sirka - cw) / 2, (vyska - ch) / 2, wxIMAGE_ALPHA_BLEND_COMPOSE);
    return ven;
}

}  // namespace gui
