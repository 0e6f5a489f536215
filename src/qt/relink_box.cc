#include "qt/relink_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "qt/frame_centring.h"
#include "qt/wrap_text.h"
#include "scan/replies.h"

namespace vorlund::qt {
namespace {

// Text wider than this wraps at blanks, unless a single word (a long file
// name) is wider: then the box grows to show it on one line, up to the
// screen's width, beyond which the name itself breaks.
constexpr int kWrapWidth = 480;
constexpr int kSpacing = 16;  // between the icon, the text and the buttons
// Room kept for the window manager's frame, unknown before the box shows.
constexpr int kFrameAllowance = 32;

int WidestWord(const QString& text, const QFontMetrics& metrics) {
  int widest = 0;
  for (const QString& word :
       text.split(QRegularExpression(QStringLiteral("\\s+")))) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  return widest;
}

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

  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("text"));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* default_button = nullptr;
  for (const Reply& reply : kReplies) {
    QPushButton* button = AddButton(
        QString::fromLatin1(reply.caption.data(),
                            static_cast<qsizetype>(reply.caption.size())),
        reply.answer);
    buttons->addWidget(button);
    if (reply.answer == kDefaultAnswer) default_button = button;
  }
  buttons->addStretch();

  auto* grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0);
  grid->addWidget(label, 0, 1);
  grid->addLayout(buttons, 1, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(kSpacing);
  grid->setVerticalSpacing(kSpacing);
  grid->setSizeConstraint(QLayout::SetFixedSize);

  // The lines are broken here, in the label's own font, so that each one is
  // shown whole: QLabel's word wrap would cut a word wider than the label.
  const QFontMetrics metrics(label->font());
  const QMargins margins = grid->contentsMargins();
  const QScreen* screen =
      parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const int screen_room = screen == nullptr
                              ? kWrapWidth
                              : screen->availableGeometry().width() -
                                    kFrameAllowance - margins.left() -
                                    margins.right() - icon_size - kSpacing;
  const int width = std::max(
      std::min(std::max(kWrapWidth, WidestWord(text, metrics)), screen_room),
      metrics.averageCharWidth());
  label->setText(WrapText(text, metrics, width).join(QLatin1Char('\n')));

  default_button->setDefault(true);
  default_button->setFocus(Qt::OtherFocusReason);
}

QPushButton* RelinkBox::AddButton(const QString& text, Answer answer) {
  auto* button = new QPushButton(text, this);
  connect(button, &QPushButton::clicked, this,
          [this, answer] { done(static_cast<int>(answer)); });
  buttons_.push_back(button);
  return button;
}

void RelinkBox::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers others =
      event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (others == Qt::NoModifier) {
    const QKeySequence pressed(
        QKeyCombination(Qt::AltModifier, Qt::Key(event->key())));
    for (QPushButton* button : buttons_) {
      if (QKeySequence::mnemonic(button->text()) == pressed) {
        button->click();
        return;
      }
    }
  }
  QDialog::keyPressEvent(event);
}

void RelinkBox::reject() { done(static_cast<int>(Answer::kCancel)); }

Answer RelinkBox::Ask() {
  adjustSize();
  QScreen* screen = parentWidget() != nullptr
                        ? parentWidget()->screen()
                        : QGuiApplication::primaryScreen();
  // Centred by its inside until the frame is known, as the main window.
  if (screen != nullptr) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen->availableGeometry()));
  }
  CentreFrameOnceShown(this);
  const Reply* reply = FindReply(exec());
  // Ended some other way: treated as closed.
  return reply != nullptr ? reply->answer : Answer::kCancel;
}

Answer BoxQuestion::Ask(const std::string& text) {
  list_.Flush();  // the lines so far stand behind the question
  QString shown =
      QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  RelinkBox box(shown, parent_);
  return box.Ask();
}

}  // namespace vorlund::qt
