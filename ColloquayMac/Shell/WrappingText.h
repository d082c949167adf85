#pragma once

#include <QStringView>
#include <QTextBrowser>
#include <QVarLengthArray>

#include <optional>

class QLabel;

namespace tov {

// A read-only, selectable text that wraps at word boundaries and, where a run without one is
// wider than the line, anywhere inside it. A long run therefore neither widens the window nor
// lays out as one line of all of it: any width will do, and the text is as tall as it needs
// at the width it gets. It draws on its parent's background and leaves wheel scrolling to
// the page around it. Links are not followed: `linkActivated` reports them.
// The text is laid out at the width the view has, whatever other widths a layout measures it
// at. Laying out again at a new width takes its turn with the other texts that wait for one:
// each turn of the event loop lays out at most `textLaidOutPerTurn` characters, those on screen
// first, so that the parts of a long note do not hold the window for seconds; till its turn,
// a text's height at the new width is a guess from the last one measured. Main thread.
class WrappingText : public QTextBrowser {
  Q_OBJECT
public:
  explicit WrappingText(QWidget* parent = nullptr);
  ~WrappingText() override;

  // Text from outside the program, shown as typed.
  void setPlainContent(const QString& text);
  // Rich text made by the program from escaped text of `source`.
  void setRichContent(const QString& html, QStringView source);
  // Room between the text and the view's edges. Not contents margins: a frame sets those to
  // its frame's width whenever it is polished.
  void setPadding(const QMargins& padding);
  [[nodiscard]] QMargins padding() const { return viewportMargins(); }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // Whether the text is laid out at the width the view has and every height told is measured:
  // false while a new width waits for its turn.
  [[nodiscard]] bool isLaidOut() const;

Q_SIGNALS:
  void linkActivated(const QString& link);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  class Turns;

  void contentChanged(QStringView source);
  // The frame's and the padding's.
  [[nodiscard]] QMargins margins() const;
  // Lays the text out at `textWidth` (a width of the view less its margins) and remembers how
  // tall it is there.
  int measure(int textWidth) const;
  [[nodiscard]] std::optional<int> measured(int textWidth) const;
  // Its turn: lays the text out at the widths whose heights were guessed and at the view's
  // own, and has the layout ask again when a guess was told.
  void settle();
  void forgetMeasures();

  struct Measure {
    int textWidth;
    int height;
  };
  // The heights last measured, the newest last: layouts ask again and again for the same few
  // widths, and each measure lays the whole text out.
  mutable QVarLengthArray<Measure, 4> m_measures;
  // The widths whose heights were guessed, to measure in the text's turn.
  mutable QVarLengthArray<int, 2> m_guessed;
  mutable bool m_waiting = false;
  QString m_lineSample;
};

// How many characters of text are laid out again at a new width in one turn of the event
// loop, beyond the first text of the turn: a few milliseconds of work for ordinary text.
inline constexpr qsizetype textLaidOutPerTurn = 40'000;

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

// Where a WrappingText of `text` breaks its lines: at word boundaries, or anywhere once a run
// is longer than `longestWholeRun`. For measuring such a text without its view too.
[[nodiscard]] QTextOption::WrapMode wrappingTextMode(QStringView text);

// Text from outside the program, word-wrapped and shown as typed: a label, or a WrappingText
// when a run in it is longer than a label should lay out.
[[nodiscard]] QWidget* wrappedPlainText(const QString& text, QWidget* parent = nullptr);

} // namespace tov
