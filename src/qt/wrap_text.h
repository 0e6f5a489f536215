#ifndef VORLUND_QT_WRAP_TEXT_H_
#define VORLUND_QT_WRAP_TEXT_H_

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace vorlund::qt {

// `text` as lines no wider than `width` in `metrics`. A line that is too wide
// breaks at its last blank that leaves the part before it narrow enough (the
// blank goes); a word wider than `width` by itself, such as a long file name,
// breaks after its last character that fits. Line breaks already in `text`
// stay. Every line holds at least one character, so nothing is ever lost,
// however narrow `width` is.
QStringList WrapText(const QString& text, const QFontMetrics& metrics,
                     int width);

}  // namespace vorlund::qt

#endif  // VORLUND_QT_WRAP_TEXT_H_
