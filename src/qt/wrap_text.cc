#include "qt/wrap_text.h"

namespace vorlund::qt {
namespace {

// How many characters from the start of `line` fit in `width`: at least one,
// and never half of a surrogate pair.
qsizetype FittingLength(const QString& line, const QFontMetrics& metrics,
                        int width) {
  qsizetype fit = 1;
  while (fit < line.size() &&
         metrics.horizontalAdvance(line.left(fit + 1)) <= width) {
    ++fit;
  }
  if (fit < line.size() && line[fit - 1].isHighSurrogate()) {
    fit = fit > 1 ? fit - 1 : fit + 1;
  }
  return fit;
}

}  // namespace

QStringList WrapText(const QString& text, const QFontMetrics& metrics,
                     int width) {
  QStringList lines;
  for (QString rest : text.split(QLatin1Char('\n'))) {
    const qsizetype first = lines.size();
    while (!rest.isEmpty() && metrics.horizontalAdvance(rest) > width) {
      const qsizetype fit = FittingLength(rest, metrics, width);
      // A blank right after the part that fits breaks there too.
      const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), fit);
      if (blank > 0) {
        lines << rest.left(blank);
        rest = rest.mid(blank + 1);
      } else {
        lines << rest.left(fit);
        rest = rest.mid(fit);
      }
    }
    // An empty given line stays; an empty end of a broken one does not.
    if (!rest.isEmpty() || lines.size() == first) lines << rest;
  }
  return lines;
}

}  // namespace vorlund::qt
