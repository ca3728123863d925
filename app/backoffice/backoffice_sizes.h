#pragma once
// The sizes of the administration screens: design sizes scaled to the screen, or fixed larger
// ones while the large-print mode is on. A screen picks every text and control size through one
// of these, so that a change of the mode only has to rebuild it.

class ElderModeNotifier;

struct AdminSizes {
    bool large = false;

    static AdminSizes of(const ElderModeNotifier *elder);

    int text(double normal, int largePx) const;
    int height(double normal, int largePx) const;
    int width(double normal, int largePx) const;

    int body() const { return text(14, 18); }      // field and cell texts
    int caption() const { return text(12, 16); }   // labels over fields, small notes
    int button() const { return text(13, 18); }
    int title(double normal = 18) const { return text(normal, 24); }
};
