/*
 * Fills a plain widget with one child MeetingMarkdownView and hands it every text.
 */
#include "ColloquayMac/Notes/MarkdownView.h"

#include "ColloquayMac/Notes/MeetingMarkdownView.h"

#include <QVBoxLayout>

namespace tov {

MarkdownView::MarkdownView(bool nested, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_content = new MeetingMarkdownView(nested, this);
  layout->addWidget(m_content);
}

MarkdownView::~MarkdownView() = default;

// Setting the same text again rebuilds nothing, as the inner view returns early.
void MarkdownView::setText(const QString& text) { m_content->setText(text); }

} // namespace tov
