/*
 * Shows a modal warning box with a question and five answers, and returns the one chosen. The
 * constructor lays out the icon, the text and the buttons, and wires each button to end the dialog
 * with its own answer code. Ask sizes and centres the box, runs it, and maps the code that ended
 * it back to an Answer. BoxQuestion::Ask flushes the list first, then converts the text before
 * showing the box.
 */
#include "gui/relink_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace vorlund::gui {
namespace {

// Wider text than this wraps at word boundaries.
constexpr int kMaxTextWidth = 480;

}  // namespace

RelinkBox::RelinkBox(const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Warning"));
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
  icon->setPixmap(
      style()
          ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
          .pixmap(icon_size, icon_size));
  icon->setAlignment(Qt::AlignTop);

  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("text"));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  // The text's width is that of its widest line: a 600-pixel line turns on wrapping at 480, while
  // a 300-pixel text keeps its natural width.
  int widest = 0;
  const QFontMetrics metrics(label->font());
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  if (widest > kMaxTextWidth) {
    label->setWordWrap(true);
    label->setFixedWidth(kMaxTextWidth);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* yes = nullptr;
  for (const auto& [caption, answer] :
       {std::pair{"&Yes", Answer::kYes}, std::pair{"&No", Answer::kNo},
        std::pair{"Cancel", Answer::kCancel},
        std::pair{"N&o to All", Answer::kNoToAll},
        std::pair{"Yes to &All", Answer::kYesToAll}}) {
    QPushButton* button = AddButton(QString::fromLatin1(caption), answer);
    buttons->addWidget(button);
    if (answer == Answer::kYes) yes = button;
  }
  buttons->addStretch();

  auto* grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0);
  grid->addWidget(label, 0, 1);
  grid->addLayout(buttons, 1, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(16);
  // The box takes the layout's size and cannot be resized.
  grid->setSizeConstraint(QLayout::SetFixedSize);

  // Yes is the default and has focus, so Enter answers Yes.
  yes->setDefault(true);
  yes->setFocus(Qt::OtherFocusReason);
}

QPushButton* RelinkBox::AddButton(const QString& text, Answer answer) {
  auto* button = new QPushButton(text, this);
  connect(button, &QPushButton::clicked, this,
          [this, answer] { done(static_cast<int>(answer)); });
  return button;
}

// Escape and the close button end the box as Cancel does.
void RelinkBox::reject() { done(static_cast<int>(Answer::kCancel)); }

Answer RelinkBox::Ask() {
  // Sizing first makes rect() the final size that is centred.
  adjustSize();
  QScreen* screen = parentWidget() != nullptr
                        ? parentWidget()->screen()
                        : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    QRect frame = rect();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  const int code = exec();
  // A code other than the five answers falls through to kCancel.
  switch (static_cast<Answer>(code)) {
    case Answer::kYes:
    case Answer::kNo:
    case Answer::kCancel:
    case Answer::kNoToAll:
    case Answer::kYesToAll:
      return static_cast<Answer>(code);
  }
  return Answer::kCancel;  // ended some other way: treat as closed
}

Answer BoxQuestion::Ask(const std::string& text) {
  list_.Flush();  // the lines so far stand behind the question
  QString shown =
      QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  // With CRLF turned to LF, the constructor's split on '\n' measures lines without a trailing
  // '\r'.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  RelinkBox box(shown, parent_);
  return box.Ask();
}

}  // namespace vorlund::gui
