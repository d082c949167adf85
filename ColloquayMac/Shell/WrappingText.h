#pragma once

#include <QStringView>
#include <QTextBrowser>

class QLabel;

namespace tov {

// A read-only, selectable text that wraps at word boundaries and, where a run without one is
// wider than the line, anywhere inside it. A long run therefore neither widens the window nor
// lays out as one line of all of it: any width will do, and the text is as tall as it needs
// at the width it gets. It draws on its parent's background and leaves wheel scrolling to
// the page around it. Links are not followed: `linkActivated` reports them.
class WrappingText : public QTextBrowser {
  Q_OBJECT
public:
  explicit WrappingText(QWidget* parent = nullptr);
  ~WrappingText() override;

  // Text from outside the program, shown as typed.
  void setPlainContent(const QString& text);
  // Rich text made by the program from escaped text of `source`.
  void setRichContent(const QString& html, QStringView source);

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
  void linkActivated(const QString& link);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  void contentChanged(QStringView source);

  // The height last measured and the width it was measured at: layouts ask again and
  // again for the same width, and each measure lays the whole text out.
  mutable int m_measuredWidth = -1;
  mutable int m_measuredHeight = 0;
  QString m_lineSample;
};

// The longest run without a line-break opportunity that a word-wrapped label is given: a
// label breaks only between words and is as wide as its longest one.
inline constexpr qsizetype longestLabelRun = 48;
// The longest run that a WrappingText first tries to keep whole: each line that breaks a run
// looks at the rest of it first, so a text with a longer run breaks anywhere, words too.
inline constexpr qsizetype longestWholeRun = 2'000;

// The most of a text from outside the program that one row of a list lays out, then "…": a
// row is laid out again at each paint or change of width, and a million characters hold the
// window for seconds each time.
inline constexpr qsizetype longestRowText = 20'000;
// `text` as a row shows it: whole, or its first `longestRowText` units (never half of a
// surrogate pair) and "…".
[[nodiscard]] QString boundedRowText(const QString& text);

// Whether some stretch of `text` between two line-break opportunities (or an end) is longer
// than `length` characters.
[[nodiscard]] bool hasRunLongerThan(QStringView text, qsizetype length);

// Text from outside the program, word-wrapped and shown as typed: a label, or a WrappingText
// when a run in it is longer than a label should lay out.
[[nodiscard]] QWidget* wrappedPlainText(const QString& text, QWidget* parent = nullptr);

} // namespace tov
