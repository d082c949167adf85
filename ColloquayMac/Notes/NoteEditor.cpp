#include "ColloquayMac/Notes/NoteEditor.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DestructiveChoice.h"
#include "TovCore/Support/Async.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace tov {

namespace {

// The longest body put into a document on the window's thread: a longer one is put in on a
// worker, as a document of megabytes takes a good part of a second to build.
constexpr qsizetype loadedAtOnce = 1'000'000;
// A body of more lines than this has its lines share blocks of the document of about
// `blockText` characters, joined by line separators: the plain-text editor lays out, places and
// copies block by block, so that a block per line of a body of a million lines holds the window
// for seconds at every new width.
constexpr qsizetype linesInBlocksOfTheirOwn = 10'000;
constexpr qsizetype blockText = 1'000;

// The character the editor's text (its toPlainText()) has for a character of its document.
QChar savedCharacter(QChar c) {
  switch (c.unicode()) {
  case QChar::LineSeparator:
  case QChar::ParagraphSeparator:
  case 0xfdd0:  // the start and the end of a frame
  case 0xfdd1:
    return u'\n';
  case QChar::Nbsp:
    return u' ';
  default:
    return c;
  }
}

// Whether a document of `body` gives it back as its text: a carriage return becomes a block's end,
// and a line separator a line feed.
bool documentGivesBack(const QString& body) {
  return std::all_of(body.begin(), body.end(), [](QChar c) { return c != u'\r' && savedCharacter(c) == c; });
}

// A plain-text editor's document of a body, with whether it gives the body back as it stands.
struct BodyDocument {
  std::unique_ptr<QTextDocument> document;
  bool givesBack = false;
};

// The body's document, laid out in `font` with `margin`. For a body of very many lines, lines
// are joined into blocks by line separators; a body that a document does not give back keeps
// its own breaks. Any thread; the document has no layout yet, which belongs to the editor's
// thread.
BodyDocument makeDocument(const QString& body, const QFont& font, qreal margin) {
  BodyDocument made{std::make_unique<QTextDocument>(), documentGivesBack(body)};
  made.document->setDefaultFont(font);
  made.document->setDocumentMargin(margin);
  if (!made.givesBack || body.count(u'\n') <= linesInBlocksOfTheirOwn) {
    made.document->setPlainText(body);
    return made;
  }
  QString text = body;
  qsizetype blockStart = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at] != u'\n')
      continue;
    if (at - blockStart < blockText)
      text[at] = QChar::LineSeparator;
    else
      blockStart = at + 1;
  }
  made.document->setPlainText(text);
  return made;
}

QCoro::Task<void> buildAway(QString body, QFont font, qreal margin, std::function<void(BodyDocument)> done) {
  // A named callable: a temporary in the awaited call would end twice under g++ 12.
  auto build = [body, font, margin, home = QThread::currentThread()] {
    BodyDocument made = makeDocument(body, font, margin);
    made.document->moveToThread(home);
    return made;
  };
  BodyDocument made = co_await onWorkerThread(std::move(build));
  done(std::move(made));
}

// The editor's text view. A copy or a drag takes the selection as plain text, read from the
// document at once: the rich copy of a selection first copies its part of the document, which
// takes seconds for megabytes. A triple click selects the line under it where lines share a
// block.
class NoteTextEdit final : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  QMimeData* createMimeDataFromSelection() const override {
    QString text = textCursor().selectedText();
    std::transform(text.cbegin(), text.cend(), text.begin(), &savedCharacter);
    auto* data = new QMimeData;
    data->setText(text);
    return data;
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    m_doubleClick.start();
    m_doubleClickAt = event->position();
  }

  void mousePressEvent(QMouseEvent* event) override {
    const bool triple = event->button() == Qt::LeftButton && m_doubleClick.isValid() &&
                        m_doubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                        (event->position() - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance();
    // Where the click is before the editor selects the block and scrolls to its end.
    const QTextCursor under = cursorForPosition(event->position().toPoint());
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mousePressEvent(event);
    if (!triple)
      return;
    m_doubleClick.invalidate();
    if (const std::optional<QTextCursor> line = lineOf(under)) {
      verticalScrollBar()->setValue(scrolled);
      setTextCursor(*line);
    }
  }

private:
  // The line of `at` from the line separator before it to the one after it, that one included,
  // as a block is selected with its end; none when its block is one line.
  [[nodiscard]] std::optional<QTextCursor> lineOf(const QTextCursor& at) const {
    const QTextBlock block = at.block();
    const QString text = block.text();
    const int offset = at.positionInBlock();
    const qsizetype start = offset > 0 ? text.lastIndexOf(QChar::LineSeparator, offset - 1) + 1 : 0;
    const qsizetype end = text.indexOf(QChar::LineSeparator, offset);
    if (start == 0 && end < 0)
      return std::nullopt;
    QTextCursor line(document());
    line.setPosition(block.position() + int(start));
    line.setPosition(end < 0 ? std::min(block.position() + block.length(), document()->characterCount() - 1)
                             : block.position() + int(end) + 1,
                     QTextCursor::KeepAnchor);
    return line;
  }

  QElapsedTimer m_doubleClick;
  QPointF m_doubleClickAt;
};

} // namespace

// Whether the editor's text differs from the body, kept from the document's changes: what lies
// before the first change and after the last is the body's, so only the stretch between is
// compared, and only while the text is as long as the body; what the comparison finds the same
// stays known, so the next key compares from where the text first differs.
class NoteEditor::Comparison {
public:
  // `holdsBody`: the document gives the body back as it stands.
  Comparison(const QString& body, const QTextDocument& document, bool holdsBody)
      : m_body(body), m_document(document) {
    m_head = m_tail = holdsBody ? length() : 0;
  }

  // A change of the document: `removed` characters at `position` replaced by `added`.
  void changed(int position, int removed, int added) {
    const qsizetype now = length();
    const qsizetype before = now - added + removed;
    m_head = std::clamp<qsizetype>(position, 0, std::min(m_head, now));
    m_tail = std::clamp<qsizetype>(before - position - removed, 0, std::min(m_tail, now));
  }

  [[nodiscard]] bool differs() {
    const qsizetype n = length();
    if (n != m_body.size())
      return true;
    m_head += sameForward(m_head, n - m_tail);
    if (m_head + m_tail >= n) {
      m_head = m_tail = n;
      return false;
    }
    m_tail += sameBackward(m_head, n - m_tail);
    return true;
  }

private:
  // The characters of the text, without the end of its last block.
  [[nodiscard]] qsizetype length() const { return m_document.characterCount() - 1; }

  // How many characters of the text from `from` on, up to `to`, are the body's.
  [[nodiscard]] qsizetype sameForward(qsizetype from, qsizetype to) const {
    qsizetype at = from;
    for (QTextBlock block = m_document.findBlock(int(from)); block.isValid() && at < to; block = block.next()) {
      const QString text = block.text();
      const qsizetype start = block.position();
      for (; at < to && at - start < text.size(); ++at)
        if (savedCharacter(text[at - start]) != m_body[at])
          return at - from;
      // The block's end, a line feed.
      if (at < to) {
        if (m_body[at] != u'\n')
          return at - from;
        ++at;
      }
    }
    return at - from;
  }

  // How many characters of the text before `to`, down to `from`, are the body's.
  [[nodiscard]] qsizetype sameBackward(qsizetype from, qsizetype to) const {
    qsizetype at = to;
    for (QTextBlock block = m_document.findBlock(int(to - 1)); block.isValid() && at > from;
         block = block.previous()) {
      const QString text = block.text();
      const qsizetype start = block.position();
      if (at - 1 == start + text.size()) {
        if (m_body[at - 1] != u'\n')
          return to - at;
        --at;
      }
      for (; at > from && at - 1 >= start; --at)
        if (savedCharacter(text[at - 1 - start]) != m_body[at - 1])
          return to - at;
    }
    return to - at;
  }

  const QString& m_body;
  const QTextDocument& m_document;
  qsizetype m_head = 0;  // characters at the start that are the body's
  qsizetype m_tail = 0;  // characters at the end that are the body's
};

NoteEditor::NoteEditor(AppModel& model, NoteVersionRecord base, QWidget* parent)
    : QWidget(parent), m_model(model), m_base(std::move(base)) {
  setObjectName(QStringLiteral("noteEditor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  m_edit = new NoteTextEdit(this);
  m_edit->setObjectName(QStringLiteral("noteEditorText"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::body));
  m_edit->setFont(mono);
  // A thin square border in the quaternary colour (a plain box frame draws in WindowText).
  m_edit->setFrameShape(QFrame::Box);
  m_edit->setFrameShadow(QFrame::Plain);
  m_edit->setLineWidth(1);
  colourBorder();
  layout->addWidget(m_edit, 1);

  auto* row = new QHBoxLayout;
  auto* note = new QLabel(tr("保存后成为新版本，原版本保留"), this);
  note->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  note->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(note, 0, Qt::AlignVCenter);
  row->addStretch();
  auto* cancelButton = new QPushButton(tr("取消"), this);
  cancelButton->setObjectName(QStringLiteral("noteEditorCancel"));
  cancelButton->setAutoDefault(false);
  connect(cancelButton, &QPushButton::clicked, this, &NoteEditor::cancel);
  row->addWidget(cancelButton);
  m_save = new QPushButton(tr("保存为新版本"), this);
  m_save->setObjectName(QStringLiteral("noteEditorSave"));
  m_save->setAutoDefault(false);
  m_save->setEnabled(false);
  makeProminent(m_save);
  m_save->setToolTip(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText));
  connect(m_save, &QPushButton::clicked, this, &NoteEditor::save);
  row->addWidget(m_save);
  layout->addLayout(row);

  // Return stays a line break: no default button. A disabled save ignores its shortcut.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &NoteEditor::cancel);
  auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  saveKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(saveKey, &QShortcut::activated, this, [this] {
    if (m_save->isEnabled())
      save();
  });

  connect(m_edit, &QPlainTextEdit::textChanged, this,
          [this] { m_save->setEnabled(hasUnsavedText()); });
  if (m_base.body.size() <= loadedAtOnce) {
    BodyDocument made = makeDocument(m_base.body, m_edit->font(), m_edit->document()->documentMargin());
    adopt(std::move(made.document), made.givesBack);
  } else {
    m_edit->setReadOnly(true);
    m_edit->setPlaceholderText(tr("正在打开纪要…"));
    (void)buildAway(m_base.body, m_edit->font(), m_edit->document()->documentMargin(),
                    [self = QPointer<NoteEditor>(this)](BodyDocument made) {
                      if (self)
                        self->adopt(std::move(made.document), made.givesBack);
                    });
  }

  // Another meeting or page in the sidebar would drop the text: ask first.
  m_model.setSelectionGuard(this, [this](const SidebarSelection& next) {
    if (!hasUnsavedText() || m_finished)
      return true;
    askBeforeDiscarding([model = &m_model, next] { model->setSidebarSelections(next); });
    return false;
  });
  m_edit->setFocus();
}

NoteEditor::~NoteEditor() {
  m_edit->document()->disconnect(this);
  m_model.clearSelectionGuard(this);
}

void NoteEditor::adopt(std::unique_ptr<QTextDocument> document, bool givesBack) {
  document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
  QTextDocument* adopted = document.release();
  adopted->setParent(m_edit);
  // The empty document the editor came with stays its own till it goes.
  m_edit->setDocument(adopted);
  m_comparison = std::make_unique<Comparison>(m_base.body, *adopted, givesBack);
  connect(adopted, &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { m_comparison->changed(position, removed, added); });
  m_loaded = true;
  m_edit->setReadOnly(false);
  m_edit->setPlaceholderText(QString());
  m_save->setEnabled(hasUnsavedText());
}

void NoteEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange)
    colourBorder();
}

void NoteEditor::colourBorder() {
  QPalette colours = m_edit->palette();
  colours.setColor(QPalette::WindowText,
                   ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
  m_edit->setPalette(colours);
}

QMessageBox* NoteEditor::discardQuestion() const { return m_question; }

QString NoteEditor::text() const { return m_edit->toPlainText(); }

bool NoteEditor::hasUnsavedText() const { return m_comparison && m_comparison->differs(); }

void NoteEditor::save() {
  if (m_finished || !hasUnsavedText())
    return;
  if (m_model.saveEditedNotes(m_base, text()))
    finish(true);
}

void NoteEditor::cancel() {
  if (m_finished)
    return;
  if (!hasUnsavedText()) {
    finish(false);
    return;
  }
  askBeforeDiscarding([] {});
}

void NoteEditor::askBeforeDiscarding(std::function<void()> discard) {
  if (m_question) {
    m_question->raise();
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, tr("放弃未保存的修改？"), QString(),
                              QMessageBox::NoButton, this);
  setAlertText(*box, tr("纪要的修改还没有保存，离开后将丢失。"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // Dropping text is destructive: no Return for it; Esc keeps editing.
  QPushButton* drop = DestructiveChoice::add(*box, tr("放弃修改"), QStringLiteral("discardEditButton"),
                                             tr("继续编辑"), QStringLiteral("keepEditingButton"))
                          .action;
  connect(drop, &QPushButton::clicked, this, [this, discard = std::move(discard)] {
    finish(false);
    discard();
  });
  m_question = box;
  box->open();
}

void NoteEditor::finish(bool saved) {
  if (m_finished)
    return;
  m_finished = true;
  m_model.clearSelectionGuard(this);
  Q_EMIT closed(saved);
}

} // namespace tov
