#pragma once

#include <QWidget>

namespace tov {

class MeetingMarkdownView;

// What hosts show notes with: exactly a MeetingMarkdownView of the same text. Main thread.
class MarkdownView : public QWidget {
  Q_OBJECT

public:
  explicit MarkdownView(bool nested = false, QWidget* parent = nullptr);
  ~MarkdownView() override;

  void setText(const QString& text);
  [[nodiscard]] MeetingMarkdownView* content() const { return m_content; }

private:
  MeetingMarkdownView* m_content = nullptr;
};

} // namespace tov
