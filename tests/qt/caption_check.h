#ifndef VORLUND_TESTS_QT_CAPTION_CHECK_H_
#define VORLUND_TESTS_QT_CAPTION_CHECK_H_

// Whether the window's captions are shown whole, measured the way the style
// draws them: each caption, in the font its control actually uses, fits the
// rectangle the style draws it in, no caption runs into the control to its
// right, and every control lies inside its strip.

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "qt/fMain.h"

namespace vorlund::testing {

inline QString Caption(const QString& text) {
  return QString(text).remove(QLatin1Char('&'));
}

// The rectangle, in the control's own coordinates, where its caption goes.
inline QRect CaptionRect(const QWidget* control) {
  QStyleOptionButton option;
  option.initFrom(control);
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    return label->contentsRect();
  }
  if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option,
                                        box);
  }
  const auto* button = qobject_cast<const QPushButton*>(control);
  option.text = button->text();
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option,
                                         button);
}

inline QString CaptionOf(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    return label->text();
  }
  return Caption(qobject_cast<const QAbstractButton*>(control)->text());
}

inline void VerifyCaptionsShownWhole(const TForm1& form) {
  for (const QWidget* control : std::initializer_list<const QWidget*>{
           form.Label1, form.Label2, form.cbxRepOnly, form.cbxSubDirs,
           form.btnOpen, form.btnGo}) {
    const QFontMetrics metrics = control->fontMetrics();
    const QString caption = CaptionOf(control);
    const QRect room = CaptionRect(control);
    QVERIFY2(metrics.horizontalAdvance(caption) <= room.width() &&
                 metrics.height() <= control->height(),
             qPrintable(QString("\"%1\" needs %2 x %3 px, has %4 x %5")
                            .arg(caption)
                            .arg(metrics.horizontalAdvance(caption))
                            .arg(metrics.height())
                            .arg(room.width())
                            .arg(control->height())));
    QVERIFY2(control->parentWidget()->rect().contains(control->geometry()),
             qPrintable(caption + " lies outside its strip"));
  }
  // "Directory" ends before the directory box begins, with room between.
  const QLabel* label = form.Label2;
  const int caption_end = label->x() + label->contentsRect().left() +
                          label->fontMetrics().horizontalAdvance(label->text());
  QVERIFY2(caption_end + 2 <= form.ebxDir->x(),
           qPrintable(QString("\"Directory\" ends at %1, the box starts at %2")
                          .arg(caption_end)
                          .arg(form.ebxDir->x())));
  QVERIFY(form.ebxDir->x() + form.ebxDir->width() <= form.btnOpen->x());
  QVERIFY(form.cbxRepOnly->x() + form.cbxRepOnly->width() <=
          form.cbxSubDirs->x());
}

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_QT_CAPTION_CHECK_H_
