/*
 * Supplies the text control of a form row, either one line or growing, and gives both kinds one
 * interface. The control is made before the row is laid out, then kept under whichever of two
 * typed pointers fits it; reading and writing branch on that. What the user types leaves through
 * one signal, while text set by code is kept out of it.
 */
#include "ColloquayMac/Shell/LabeledTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QTextEdit>

namespace tov {
namespace {

// A plain-text editor as tall as its text: it grows by a line when a line is added.
class GrowingTextEdit : public QTextEdit {
public:
  explicit GrowingTextEdit(QWidget* parent = nullptr) : QTextEdit(parent) {
    setAcceptRichText(false);
    // Tab moves on to the next control instead of entering a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, this,
                     [this] { fitHeight(); });
    fitHeight();
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    fitHeight();
  }

private:
  // The document's height already includes its margins, so only the frame is added: a document 40
  // high, if one line needs less, with a frame of 1 gives 42. The comparison ends the recursion,
  // since a new height causes a resize, which calls this again.
  void fitHeight() {
    const int lines = static_cast<int>(document()->size().height());
    const int oneLine =
        fontMetrics().lineSpacing() + 2 * static_cast<int>(document()->documentMargin());
    const int height = std::max(lines, oneLine) + 2 * frameWidth();
    if (height != this->height())
      setFixedHeight(height);
  }
};

QWidget* makeField(LabeledTextField::Axis axis) {
  switch (axis) {
  case LabeledTextField::Axis::horizontal:
    return new QLineEdit;
  case LabeledTextField::Axis::vertical:
    return new GrowingTextEdit;
  }
  return nullptr;
}

} // namespace

LabeledTextField::LabeledTextField(const QString& title, const std::optional<QString>& prompt,
                                   Axis axis, QWidget* parent)
    : LabeledField(title, makeField(axis), parent), m_axis(axis) {
  content()->setObjectName(QStringLiteral("field"));
  content()->setAccessibleName(title);
  m_line = qobject_cast<QLineEdit*>(content());
  m_multiline = qobject_cast<QTextEdit*>(content());
  if (m_line) {
    m_line->setPlaceholderText(prompt.value_or(QString()));
    connect(m_line, &QLineEdit::textEdited, this, &LabeledTextField::textEdited);
  } else {
    m_multiline->setPlaceholderText(prompt.value_or(QString()));
    // QTextEdit also reports changes made by code, unlike QLineEdit's textEdited, so only this
    // branch needs the flag.
    connect(m_multiline, &QTextEdit::textChanged, this, [this] {
      if (!m_settingText)
        Q_EMIT textEdited(m_multiline->toPlainText());
    });
  }
}

LabeledTextField::~LabeledTextField() = default;

QString LabeledTextField::text() const {
  return m_line ? m_line->text() : m_multiline->toPlainText();
}

void LabeledTextField::setText(const QString& text) {
  // Setting an equal text would still reset the cursor and the undo history.
  if (this->text() == text)
    return;
  m_settingText = true;
  if (m_line)
    m_line->setText(text);
  else
    m_multiline->setPlainText(text);
  m_settingText = false;
}

QString LabeledTextField::placeholderText() const {
  return m_line ? m_line->placeholderText() : m_multiline->placeholderText();
}

} // namespace tov
