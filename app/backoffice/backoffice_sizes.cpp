/*
 * Chooses between two sizes per call: the normal one scaled to the screen, or the large one as
 * plain, unscaled pixels.
 */
#include "backoffice/backoffice_sizes.h"

#include "core/display_flags.h"
#include "ui/screen_adapt.h"

// A null notifier means normal sizes.
AdminSizes AdminSizes::of(const ElderModeNotifier *elder) { return {.large = elder && elder->value()}; }

int AdminSizes::text(double normal, int largePx) const { return large ? largePx : sppx(normal); }
int AdminSizes::height(double normal, int largePx) const { return large ? largePx : hpx(normal); }
int AdminSizes::width(double normal, int largePx) const { return large ? largePx : wpx(normal); }
