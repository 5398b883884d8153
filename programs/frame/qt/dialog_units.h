// Dialog units: the layout measure of the templates. One horizontal unit is a
// quarter of the dialog font's average character width, one vertical unit an
// eighth of its line height, so that layouts keep their proportions with
// whatever font stands in for the Windows dialog font.
#pragma once

#include <QFont>
#include <QRect>

namespace frame {

// The 9-point sans font every template uses.
QFont dialogFont();

class DialogUnits {
 public:
  // From the metrics directly: the summed advance of the 52 Latin letters
  // (A-Z, a-z) and the line height, in pixels.
  static DialogUnits fromMetrics(double lettersWidth, int lineHeight);
  // From a font, measured on the default screen.
  static DialogUnits fromFont(const QFont& font);

  int averageWidth() const { return averageWidth_; }
  int lineHeight() const { return lineHeight_; }

  // Dialog units to pixels, rounded to the nearest pixel (halves away from 0).
  int toPixelsX(int units) const;
  int toPixelsY(int units) const;
  QRect toPixels(const QRect& units) const;

 private:
  DialogUnits(int averageWidth, int lineHeight) : averageWidth_(averageWidth), lineHeight_(lineHeight) {}
  int averageWidth_;
  int lineHeight_;
};

// a * b / c rounded to nearest, halves away from zero.
int mulDivRound(int a, int b, int c);

}  // namespace frame
