#pragma once
// The sizes of the shelf screens: design sizes scaled to the screen, or fixed larger pixel sizes
// while the large-print mode is on. Every text and control size of those screens comes from here,
// so that a change of the mode only has to lay them out again.

#include <QString>

class ElderModeNotifier;
class QWidget;

struct ShelfSizes {
    bool large = false;

    static ShelfSizes of(bool largePrint) { return ShelfSizes{largePrint}; }
    static ShelfSizes of(const ElderModeNotifier *elder);

    int text(double normal, int largePx) const;   // a font pixel size
    int height(double normal, int largePx) const; // a control height
    int width(double normal, int largePx) const;

    int body() const { return text(14, 18); }    // texts, fields, list rows
    int caption() const { return text(12, 16); } // grey notes and small tags
    int button() const { return text(14, 18); }
    int title() const { return text(18, 24); }
    int badge() const { return text(16, 20); }          // shelf names on their badges
    int control() const { return height(32, 48); }      // the least height of a button, field or box
    int indicator() const { return large ? 26 : 18; }   // tick boxes
    int corner(double normal) const;                    // 0 in large print: square corners

    // "QWidget{font-size:…}" for the root of a screen, so that every text without a size of its
    // own follows the mode; `extra` is the root's own look.
    QString rootSheet(const QString &extra = {}) const;
    // The sheet of a tick box whose indicator follows the mode.
    QString checkSheet() const;
    // The sheet of a framed drop-down at the body size and the control height.
    QString dropdownSheet() const;
};

// Sets the least height of a control to the mode's control height.
void fitControl(QWidget *control, const ShelfSizes &sizes);
